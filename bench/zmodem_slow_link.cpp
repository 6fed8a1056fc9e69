// The door's sender to lrzsz's rz over a link paced to 115200 bit/s that
// buffers next to nothing (the relay's SlowLink), with the door's own line
// unpaced, so only the bound on what the kernel holds keeps the port's
// counts, the sysop's Esc and the receiver's ZRPOS meaningful:
//   (a) the window's "Transferred" against what rz has been handed, in the
//       middle of a 256 KiB send (target: within 4 KB);
//   (b) Esc two seconds into a 1 MiB send: seconds until rz ends, and the
//       count shown at the cancel (targets: under 3 s, well under half);
//   (c) 256 KiB of random bytes with one byte in 20000 corrupted on the
//       way: efficiency = bytes/s / 11520 (target: 0.85 or better).
// usage: bench_zmodem_slow_link [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/transfer/peer_harness.h"
#include "bench/median.h"

namespace {

using Clock = std::chrono::steady_clock;
using transfer::TransferRecord;
using transfer::peer::PeerRun;

constexpr double LineBytesPerSecond = 11520;

// (a): the largest difference between the count shown and what rz has
// been handed (the relay's count of link bytes, turned into file bytes by
// the whole transfer's ratio), while 10% to 90% of the file is through.
double CountsApart() {
    PeerRun run;
    const std::string content = transfer::peer::RandomBytes(256 << 10, 7);
    run.Put("F.DAT", content);
    const std::string counted = run.root + "/handed";
    if (!run.Start(transfer::peer::SlowLink(115200, {"--count", counted}, {"rz", "-y", "-q"}))) return -1;
    const auto size = static_cast<int64_t>(content.size());
    std::vector<std::pair<int64_t, int64_t>> samples;  // shown, link bytes handed
    run.Send("D:\\F.DAT", nullptr, [&](TransferRecord& r, bool, bool) {
        const int64_t shown = transfer::BytesTransferredNow(r);
        if (shown < size / 10 || shown > size * 9 / 10) return;
        // The relay rewrites the file: a read may catch it empty.
        if (const int64_t handed = std::atoll(transfer::peer::ReadFile(counted).c_str()); handed > 0)
            samples.emplace_back(shown, handed);
    });
    run.WaitReceiver(60);
    const double perLinkByte = static_cast<double>(size) / std::max(1ll, std::atoll(transfer::peer::ReadFile(counted).c_str()));
    double worst = 0;
    for (const auto& [shown, handed] : samples) worst = std::max(worst, std::abs(shown - handed * perLinkByte));
    return worst;
}

bool escNow = false;
bool Esc() { return escNow; }

// (b): seconds from Esc to rz's end, and the count shown at the cancel.
std::pair<double, double> EscStops() {
    PeerRun run;
    run.Put("F.DAT", transfer::peer::RandomBytes(1 << 20, 8));
    if (!run.Start(transfer::peer::SlowLink(115200, {}, {"rz", "-y", "-q"}))) return {-1, -1};
    escNow = false;
    Clock::time_point started{}, pressed{};
    double shownAtCancel = 0;
    run.Send("D:\\F.DAT", Esc, [&](TransferRecord& r, bool, bool) {
        if (r.bytesTransferred > 0 && started == Clock::time_point{}) started = Clock::now();
        if (!escNow && started != Clock::time_point{} && Clock::now() - started >= std::chrono::seconds(2)) {
            escNow = true;
            pressed = Clock::now();
            shownAtCancel = transfer::BytesTransferredNow(r);
        }
    });
    const int rc = run.WaitReceiver(30);
    const double secs = std::chrono::duration<double>(Clock::now() - pressed).count();
    return {rc == -1 ? -1 : secs, shownAtCancel};
}

// (c): efficiency over the noisy link; 0 when the file did not arrive whole.
double NoisyEfficiency() {
    PeerRun run;
    const std::string content = transfer::peer::RandomBytes(256 << 10, 9);
    run.Put("F.DAT", content);
    const auto start = Clock::now();
    if (!run.Start(transfer::peer::SlowLink(115200, {"--corrupt", "20000"}, {"rz", "-y", "-q"}))) return 0;
    const uint16_t status = run.Send("D:\\F.DAT");
    const int rc = run.WaitReceiver(120);
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0 || rc != 0 || run.Received("f.dat") != content) return 0;
    return content.size() / secs / LineBytesPerSecond;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::stoi(argv[1])) : 3;
    std::vector<double> apart, escSecs, escShown, efficiency;
    for (int i = 0; i < rounds; ++i) {
        apart.push_back(CountsApart());
        const auto [secs, shown] = EscStops();
        escSecs.push_back(secs);
        escShown.push_back(shown);
        efficiency.push_back(NoisyEfficiency());
    }
    std::printf("ZMODEM to rz over a slow link (115200 bit/s), the door's line unpaced; median of %d\n", rounds);
    std::printf("(a) Transferred shown vs handed to rz, worst mid-file: %6.0f bytes (target: within 4096)\n",
                bench::Median(apart));
    std::printf("(b) Esc 2 s into 1 MiB: rz ended after            %8.2f s     (target: under 3)\n",
                bench::Median(escSecs));
    std::printf("    shown at the cancel:                           %8.0f bytes (target: well under 524288)\n",
                bench::Median(escShown));
    std::printf("(c) 1 byte in 20000 corrupted, 256 KiB random:     %8.4f       (target: 0.85 or better)\n",
                bench::Median(efficiency));
    return 0;
}
