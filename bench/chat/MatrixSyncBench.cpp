// An initial sync of 500 rooms with 20 timeline events each and 5,000 members (about 20 MB)
// reduced to an OMatrixSync, beside nlohmann's tree of the same bytes; with the peak memory.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/comune/LetturaPagina.h"
#include "bench/comune/MemoriaPicco.h"
#include "chat/matrix/OMatrixSync.h"

using namespace vel;

namespace {

// Generates one response body on first use, keeps it in a static and hands the same bytes to two
// readers, so their times and peaks can be compared. Riduzione goes through OMatrixSync::Leggi and
// Albero through the generic tree, both driven by MisuraLettura. The body is fetched before the
// memory meter is created, so generating it comes before the measurement.
const std::string& Sync() {
  static const std::string corpo = [] {
    std::string s = R"({"next_batch":"s72594_4483_1934","rooms":{"join":{)";
    int membro = 0;
    for (int r = 0; r < 500; ++r) {
      const std::string id = "!stanza" + std::to_string(r) + "vWxYzAbCdEfGh:matrix.example.org";
      s += (r ? "," : "") + std::string("\"") + id + R"(":{"state":{"events":[)";
      s += R"({"type":"m.room.name","state_key":"","sender":"@a:matrix.example.org","content":{"name":"Stanza )" +
           std::to_string(r) + R"("},"event_id":"$n)" + std::to_string(r) + R"(","origin_server_ts":1700000000000})";
      // membro is not reset between rooms: 500 * 10 gives 5,000 different members, and room 3
      // holds 30 to 39. The room name event above is always first, so each member can start with a
      // comma.
      for (int m = 0; m < 10; ++m, ++membro)
        s += R"(,{"type":"m.room.member","state_key":"@utente)" + std::to_string(membro % 5000) +
             R"(:matrix.example.org","sender":"@utente)" + std::to_string(membro % 5000) +
             R"(:matrix.example.org","content":{"membership":"join","displayname":"Utente )" +
             std::to_string(membro % 5000) +
             R"(","avatar_url":"mxc://matrix.example.org/AbCdEfGhIjKlMnOpQrStUvWx"},)"
             R"("event_id":"$m)" +
             std::to_string(membro) +
             R"(","origin_server_ts":1700000000000,)"
             R"("unsigned":{"age":123456,"replaces_state":"$vecchio"}})";
      s += R"(]},"timeline":{"limited":true,"prev_batch":"t34-23535_0_0","events":[)";
      for (int e = 0; e < 20; ++e) {
        // The same 20 senders, 0 to 133 in steps of 7, write in every room. The 1500 x's make up
        // about 15 MB over the 10,000 messages. Event numbers do not collide because e stays below
        // 100: room 3, event 4 is 304.
        s += (e ? "," : "") + std::string(R"({"type":"m.room.message","sender":"@utente)") + std::to_string(e * 7) +
             R"(:matrix.example.org","content":{"msgtype":"m.text","body":"Messaggio numero )" + std::to_string(e) +
             " della stanza " + std::to_string(r) + std::string(1500, 'x') +
             R"(","format":"org.matrix.custom.html","formatted_body":"<p>Messaggio</p>"},"event_id":"$e)" +
             std::to_string(r * 100 + e) + R"(:matrix.example.org","origin_server_ts":)" +
             std::to_string(1700000000000LL + e) + R"(,"unsigned":{"age":1234,"transaction_id":"vel1.1"}})";
      }
      s += R"(]},"ephemeral":{"events":[]},"account_data":{"events":[]},)"
           R"("unread_notifications":{"highlight_count":0,"notification_count":3}})";
    }
    // Closes join, rooms and the root object, in that order.
    return s + "}}}";
  }();
  return corpo;
}

// Taken once, so every pass reduces the body against the same instant.
const ODataOra kAdesso = ODataOra::AdessoUtc();

void Riduzione(benchmark::State& stato) {
  const std::string& corpo = Sync();
  bench::MemoriaPicco memoria;
  bench::MisuraLettura(stato, corpo, [](std::string_view c) {
    return OMatrixSync::Leggi(c, std::nullopt, "@io:matrix.example.org", kAdesso);
  });
  stato.counters["MiB_picco"] = memoria.MiB();
  // Decimal megabytes, while the peak is in MiB: 20 MB are about 19.1 MiB.
  stato.counters["MB_risposta"] = double(corpo.size()) / 1e6;
}
BENCHMARK(Riduzione)->Unit(benchmark::kMillisecond);

void Albero(benchmark::State& stato) {
  const std::string& corpo = Sync();
  bench::MemoriaPicco memoria;
  bench::MisuraLettura(stato, corpo, bench::LetturaAlbero());
  stato.counters["MiB_picco"] = memoria.MiB();
}
BENCHMARK(Albero)->Unit(benchmark::kMillisecond);

}  // namespace
