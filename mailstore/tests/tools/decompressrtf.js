// Independent decoder for the compressed-RTF cross-check: reads hex lines from the file named on the
// command line, prints the decompressed bytes of each as hex, one per line.
const path = require("path");
const fs = require("fs");
const { decompressRTF } = require(path.join(process.env.NODE_TOOLS, "node_modules/@kenjiuno/decompressrtf"));
const out = [];
for (const line of fs.readFileSync(process.argv[2], "utf8").split("\n")) {
  if (!line.trim()) continue;
  out.push(Buffer.from(decompressRTF([...Buffer.from(line.trim(), "hex")])).toString("hex"));
}
process.stdout.write(out.join("\n") + "\n");
