// Terminal implementation of the host interface.
#include "TCliHost.h"
#include "uCliOutput.h"
#include "uCliText.h"

#include "checking/uCheckCycle.h"
#include "core/uDefaultRoute.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qm {
namespace {

// Set from the signal handler and only read elsewhere; volatile sig_atomic_t is the type a handler
// may write, and the flag is never cleared, so once set it stays set for the rest of the run.
volatile std::sig_atomic_t stopSignal = 0;

// The handler only raises the flag; the actual stopping happens later in ProcessEvents, outside
// signal context, where calling into the checking code is allowed.
void OnStopSignal(int) {
    stopSignal = 1;
}

// Starts the program searched for on PATH, with argv[0] set to the program name, and returns true
// as soon as the child is started; it neither waits for the child nor looks at its exit status.
bool Spawn(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}

// A notice's text for the terminal: control characters made visible (a notice may quote a
// subject, a name or a server's reply), blank lines and the line ends at its end dropped.
std::string NoticeText(const std::string& text) {
    std::string lines = cli::VisibleLines(text);
    std::string out;
    out.reserve(lines.size());
    // Collapses runs of line ends and drops any at the start, because a line end is only copied
    // after a character that is not one: "\n\na\n\n\nb" becomes "a\nb".
    for (char c : lines)
        if (c != '\n' || (!out.empty() && out.back() != '\n')) out += c;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

} // namespace

// The progress bar is drawn on standard error, so it is that stream's being a terminal that
// decides whether carriage-return redrawing is used.
TCliHost::TCliHost() : Terminal_(isatty(STDERR_FILENO) != 0) {
    // sa_flags stays zero, so there is no SA_RESTART: a blocking call cut short by Ctrl-C returns
    // EINTR, which lets the timer loop's sleep end early.
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TCliHost::StopRequested() {
    return stopSignal != 0;
}

// A notice without text says nothing, so it is not printed.
void TCliHost::ShowError(const std::string& caption, const std::string& text) {
    const std::string notice = NoticeText(text);
    if (notice.empty()) return;
    std::cerr << NoticeText(caption) << ": " << notice << "\n";
}

void TCliHost::ShowInformation(const std::string& text) {
    if (cli::Verbosity() == cli::TVerbosity::Quiet) return;
    if (const std::string notice = NoticeText(text); !notice.empty()) std::cerr << notice << "\n";
}

bool TCliHost::AskYesNo(const std::string& text) {
    // Always answers No; under -q not even the question is printed.
    if (cli::Verbosity() == cli::TVerbosity::Quiet) return false;
    std::cerr << NoticeText(text) << " (answered No: no one to ask)\n";
    return false;
}

void TCliHost::ShowBalloon(const std::string& title, const std::string& text, int,
                           TBalloonIcon icon) {
    if (cli::Verbosity() == cli::TVerbosity::Quiet) return;
    // An account's error while it is checked or deleted on is its status line, which the
    // command prints (under -q too): a notice would say it again.
    if (icon == TBalloonIcon::Error && BusyAccount_ != 0) return;
    const std::string notice = NoticeText(text);
    if (notice.empty()) return;
    std::string caption = NoticeText(title);
    // A trailing ": " is stripped because one is added below, so "Mail error: " prints as "Mail
    // error: text" rather than with a doubled colon.
    while (!caption.empty() && (caption.back() == ':' || caption.back() == ' '))
        caption.pop_back();
    // Erases a drawn bar from the line first, so the notice does not share a line with it; the bar
    // comes back on the next progress update.
    if (ProgressVisible_ && Terminal_) std::cerr << "\r\033[K";
    std::cerr << caption << ": " << notice << "\n";
}

void TCliHost::ShowConnectionErrorDialog() {}

void TCliHost::ShowMailInfo(bool) {}

void TCliHost::ShowAccountState(int account, TAccountState state) {
    // Any state other than Checking or Deleting resets this to 0, so later error balloons are
    // printed again.
    BusyAccount_ =
        state == TAccountState::Checking || state == TAccountState::Deleting ? account : 0;
    // The number shown is the account's position; FindIdAt turns it into an id, and no engine or
    // an unknown account means nothing is printed.
    const TAccountItem* found =
        Engine_ ? Engine_->Config.Accounts.Find(Engine_->Config.FindIdAt(account)) : nullptr;
    if (!found) return;
    const TAccountItem& item = *found;
    const std::string named =
        "account " + std::to_string(account) + " (" + cli::VisibleText(item.Name) + ")";
    if (state == TAccountState::Checking)
        cli::SayVerbose("checking " + named);
    else if (state == TAccountState::Deleting)
        cli::SayVerbose("deleting on " + named);
    else if (cli::Verbosity() == cli::TVerbosity::Quiet &&
             (item.HasError || item.ChallengesFailed > 0))
        // Standard output is silenced under -q: an account's failure still has to show.
        std::cerr << "quillmarsh-cli: " << named << ": " << cli::VisibleText(item.Status) << "\n";
    else
        cli::SayVerbose(named + ": " + cli::VisibleText(item.Status));
}

void TCliHost::ShowProgress(bool visible) {
    if (!visible && ProgressVisible_ && Terminal_) std::cerr << "\r\033[K" << std::flush;
    ProgressVisible_ = visible;
    // A newly shown bar starts empty and is not drawn until SetProgressMax gives a positive
    // maximum.
    if (visible) Max_ = Position_ = 0;
}

void TCliHost::SetProgressMax(int64_t max) {
    Max_ = max;
    DrawProgress();
}

void TCliHost::SetProgressPosition(int64_t position) {
    Position_ = position;
    DrawProgress();
}

void TCliHost::DrawProgress() {
    if (cli::Verbosity() == cli::TVerbosity::Quiet) return;
    if (!Terminal_ || !ProgressVisible_ || Max_ <= 0) return;
    const int width = 30;
    // Position 50 of 200 fills 50*30/200 = 7 cells; a position beyond the maximum is clamped, so
    // the bar never has more than 30.
    int filled = static_cast<int>(std::min<int64_t>(Position_, Max_) * width / Max_);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(width, '.');
    std::cerr << "\r[" << bar << "] " << Position_ << "/" << Max_ << std::flush;
}

void TCliHost::ProcessEvents() {
    // StopChecking is called only once per run even though the flag stays set and this runs on
    // every event pass.
    if (stopSignal && !StopDone_ && Engine_) {
        StopDone_ = true;
        StopChecking(Engine_->Config);
    }
}

int TCliHost::TextWidth(const std::string& text) const {
    // A terminal's cells: count characters, not bytes, at 6 pixels each.
    int characters = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "é", two bytes, is one character and
    // 6 pixels.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters * 6;
}

bool TCliHost::RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string&) {
    return Spawn(program, arguments);
}

bool TCliHost::OpenDocument(const std::string& target) {
    return Spawn("xdg-open", {target});
}

bool TCliHost::IsOnline() {
    return HasDefaultRoute();
}

} // namespace qm
