// The power-on notice, as the gateway writes it for a handset switched on: "KJ    <handset>" in
// TXT/T4.txt, announced with 4. It needs no answer, so it is only watched, for twice the host's
// slowest answer and 3 s at least; an answer is a fault, since the gateway would take it for the
// answer of a request of that base station.

#include <algorithm>
#include <chrono>

#include "host/host_answer.h"
#include "hostcheck/exchange_check.h"

namespace txfile {
namespace {

class PowerOnExchange final : public ExchangeCheck {
 public:
  PowerOnExchange() : ExchangeCheck(Exchange::kPowerOn, HostCheck::kPowerOnNumber) {}

  bool expectsAnswer() const override { return false; }

  bool ask(HostCheck& run) override {
    replyBefore_ = fileState(run.files().replyPath(number()));
    const size_t boxes = run.boxes().count();
    run.link().writePowerOnNotice(number() - 1, run.setup().handset);
    if (run.boxes().count() != boxes || run.postError() != 0) {
      run.notHanded("TXT/T" + std::to_string(number()) + ".txt", boxes);
      return false;
    }
    watch_ = std::max(
        HostCheck::kPowerOnWatch,
        std::min(std::chrono::ceil<Millis>(2 * run.slowestAnswer()), HostCheck::kAnswerLimit));
    run.timers().start(HostCheck::kWatchTimer, static_cast<int>(watch_.count()));
    return true;
  }

  void answered(HostCheck& run, const std::string& came, bool) override {
    const bool wrote = replyWritten(run);
    run.carry(run.link().onHostMessage(number()));  // nothing with the host: dropped
    run.add("no answer", Verdict::kFail, "", 0, expected(),
            came + (wrote ? ", with " + replyFile() + " written" : ""),
            "a request of that base station with you at that moment takes it for its answer: "
            "its waiter gets " +
                replyFile() + ", and your real answer is dropped");
  }

  void unanswered(HostCheck& run) override {
    const bool wrote = replyWritten(run);
    run.add("no answer", wrote ? Verdict::kWarning : Verdict::kOk, wrote ? replyFile() : "", 0,
            expected(),
            "none in " + durationText(watch_) + " of watching" +
                (wrote ? ", but " + replyFile() + " was written" : ""),
            wrote ? "harmless while nothing is posted, but nothing reads it" : "");
  }

  void interrupted(HostCheck& run, const std::string& why) override {
    run.add("no answer", Verdict::kWarning, "", 0, expected(),
            "none in " + durationText(run.sinceSent()) + ", when the run ended: " + why,
            "watched shorter than planned");
  }

 private:
  std::string expected() const {
    return "no post of " + std::to_string(number()) + ": a power-on notice needs no reply";
  }
  std::string replyFile() const { return "TXT/R" + std::to_string(number()) + ".txt"; }
  bool replyWritten(HostCheck& run) const {
    return !(fileState(run.files().replyPath(number())) == replyBefore_);
  }

  FileState replyBefore_;
  Millis watch_{0};
};

}  // namespace

std::unique_ptr<ExchangeCheck> powerOnExchange() {
  return std::make_unique<PowerOnExchange>();
}

}  // namespace txfile
