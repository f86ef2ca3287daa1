#!/bin/bash
# S/MIME fixtures made by openssl in the folder $1: a test CA; alice and bob (RSA-2048) and carol
# (EC P-256) mail certificates with PKCS#12 files (modern AES, legacy RC2-40, 3DES); a TLS-server
# certificate and a self-signed one; openssl's own signed and enveloped mail in several forms.
set -euo pipefail
S=$1; mkdir -p "$S"; cd "$S"
q() { "$@" 2>/dev/null; }
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 365 -subj "/CN=Test CA/O=Test" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
mkuser() {  # mkuser NAME EMAIL rsa|ec [EKU] [SAN]
  if [ "$3" = ec ]; then q openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $1.key -out $1.csr -subj "/CN=$1 Test/emailAddress=$2"
  else q openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj "/CN=$1 Test/emailAddress=$2"; fi
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,keyAgreement\nextendedKeyUsage=%s\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n' "${4:-emailProtection,clientAuth}" > $1.ext
  [ "${5:-san}" = san ] && printf 'subjectAltName=email:%s\n' "$2" >> $1.ext
  q openssl x509 -req -in $1.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $1.crt -days 365 -extfile $1.ext
  q openssl pkcs12 -export -inkey $1.key -in $1.crt -certfile ca.crt -name "$1 Test" -passout pass:p12pass -out $1.p12
  q openssl pkcs12 -export -legacy -inkey $1.key -in $1.crt -certfile ca.crt -name "$1 Test" -passout pass:p12pass -out $1.legacy.p12
  q openssl pkcs12 -export -inkey $1.key -in $1.crt -certfile ca.crt -name "$1 Test" -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 -passout pass:p12pass -out $1.3des.p12
}
mkuser alice alice@example.test rsa; mkuser bob bob@example.test rsa; mkuser carol carol@example.test ec
mkuser server server@example.test rsa serverAuth
mkuser dave dave@example.test rsa emailProtection nosan
q openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.crt -days 365 -subj "/CN=Self/emailAddress=alice@example.test" \
  -addext "subjectAltName=email:alice@example.test" -addext "extendedKeyUsage=emailProtection"
q openssl req -x509 -newkey rsa:2048 -nodes -keyout nomail.key -out nomail.crt -days 365 -subj "/CN=No Mail"
q openssl pkcs12 -export -inkey nomail.key -in nomail.crt -passout pass:p12pass -out nomail.p12
q openssl x509 -req -in alice.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out alice30.crt -days 30 -extfile alice.ext
q openssl pkcs12 -export -inkey alice.key -in alice30.crt -passout pass:p12pass -out alice30.p12
q openssl pkcs12 -export -inkey alice.key -in alice.crt -iter 400000 -passout pass:p12pass -out alice.iter.p12
q openssl pkcs12 -export -nokeys -in alice.crt -passout pass:p12pass -out nokey.p12
printf 'Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 7bit\r\n\r\nHello Bob,\r\nsigned and sealed.\r\n' > body.mime
H=(-from alice@example.test -to bob@example.test)
q openssl cms -sign -in body.mime -signer alice.crt -inkey alice.key -certfile ca.crt -md sha256 "${H[@]}" -subject "S/MIME signed" -out signed.eml
q openssl cms -sign -nodetach -in body.mime -signer alice.crt -inkey alice.key -md sha256 "${H[@]}" -subject "S/MIME opaque" -out signed-opaque.eml
q openssl cms -sign -nodetach -stream -in body.mime -signer alice.crt -inkey alice.key -md sha512 "${H[@]}" -out signed-stream.eml
q openssl cms -sign -in body.mime -signer alice.crt -inkey alice.key -md sha384 -keyopt rsa_padding_mode:pss "${H[@]}" -out signed-pss.eml
q openssl cms -sign -nocerts -in body.mime -signer alice.crt -inkey alice.key -md sha256 -out signed-nocerts.eml
q openssl cms -sign -in body.mime -signer carol.crt -inkey carol.key -md sha256 -out signed-ecdsa.eml
q openssl cms -sign -in body.mime -signer server.crt -inkey server.key -md sha256 -out signed-server.eml
q openssl cms -sign -in body.mime -signer self.crt -inkey self.key -md sha256 -out signed-self.eml
q openssl cms -encrypt -in body.mime -aes-256-cbc -recip bob.crt -keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256 -recip carol.crt "${H[@]}" -out enveloped-oaep.eml
q openssl cms -encrypt -in body.mime -des3 -recip bob.crt "${H[@]}" -out enveloped-3des.eml
q openssl cms -encrypt -in body.mime -aes-128-cbc -recip bob.crt "${H[@]}" -out enveloped-aes128.eml
q openssl cms -encrypt -in body.mime -aes-192-cbc -stream -recip bob.crt "${H[@]}" -out enveloped-stream.eml
q openssl cms -encrypt -in body.mime -camellia-128-cbc -recip bob.crt "${H[@]}" -out enveloped-camellia.eml
q openssl cms -encrypt -in body.mime -aes-128-cbc -recip carol.crt -keyopt ecdh_kdf_md:sha256 -out enveloped-ecdh.eml
q openssl cms -encrypt -in body.mime -aes-256-gcm -recip bob.crt -out authenveloped.eml
q openssl cms -encrypt -in body.mime -aes-256-gcm -recip bob.crt "${H[@]}" -out authenveloped-256.eml
q openssl cms -encrypt -in body.mime -aes-128-gcm -stream -recip bob.crt -keyopt rsa_padding_mode:oaep -recip carol.crt "${H[@]}" -out authenveloped-128-oaep.eml
q openssl cms -encrypt -in body.mime -aes-192-gcm -recip alice.crt "${H[@]}" -out authenveloped-alice.eml
q openssl cms -sign -in body.mime -signer alice.crt -inkey alice.key -md sha256 | q openssl cms -encrypt -aes-256-cbc -recip bob.crt "${H[@]}" -subject "signed+enveloped" -out signed-then-enveloped.eml
echo READY
