// Filtering speed: 10,000 parsed messages against 500 rules of mixed areas and comparisons,
// the wildcard matcher on patterns that make a backtracking matcher blow up, and naming the
// junk files of many messages that share a sender, subject and day. Prints figures beside
// their goals; never fails.
#include "checking/uEngine.h"
#include "filtering/uJunkStore.h"
#include "filtering/uRules.h"
#include "support/TReferenceWildcard.h"

#include "TQuietHost.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qm;
using TClockType = std::chrono::steady_clock;

namespace {

// Elapsed time in seconds as a double, taken from the steady clock so that changes to the system
// clock cannot skew a figure.
double SecondsSince(TClockType::time_point start) {
    return std::chrono::duration<double>(TClockType::now() - start).count();
}

// The pool holds multi-byte UTF-8 words next to short common words, so subjects and bodies mix
// plain and accented text.
const char* kWords[] = {"meeting", "report",   "invoice", "free",    "offer",  "update",
                        "project", "Grüße",    "Ärger",   "weekend", "budget", "travel",
                        "review",  "deadline", "naïve",   "photos",  "lunch",  "résumé",
                        "account", "security", "the",     "and",     "of",     "to"};
const char* kDomains[] = {"example.com", "mail.example.org", "corp.example.net", "shop.example",
                          "news.example.co.uk"};
// One entry is an empty name and one holds a comma, so some From texts carry no name and some need
// quoting.
const char* kNames[] = {"Jane Doe", "Bob", "Zoë Ångström", "O'Brien, Pat", "", "Support Team"};

// Joins count words drawn by the generator with single spaces between them; a count of zero gives
// an empty string.
std::string Words(std::mt19937& random, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kWords[random() % std::size(kWords)];
    }
    return text;
}

// A message as retrieval leaves it: about 1.5 KB of header lines and 4 KB of body lines.
TCurrentMessage MakeMessage(std::mt19937& random, int index) {
    TCurrentMessage message;
    const std::string user = "user" + std::to_string(random() % 5000);
    const std::string domain = kDomains[random() % std::size(kDomains)];
    message.From = {kNames[random() % std::size(kNames)], user + "@" + domain};
    message.Subject = Words(random, 3 + static_cast<int>(random() % 6));
    message.CCList = {{"Carl", "carl@example.com"}, {"", "team@" + domain}};
    auto& h = message.Headers;
    h.push_back("Return-Path: <" + message.From.Address + ">");
    // Four hops of three lines each; the second and third lines start with a tab, as continuation
    // lines of one Received header.
    for (int hop = 0; hop < 4; ++hop) {
        h.push_back("Received: from mx" + std::to_string(hop) + "." + domain + " (mx" +
                    std::to_string(hop) + "." + domain + " [192.0.2." +
                    std::to_string(random() % 250) + "])");
        h.push_back("\tby mail.example.com (Postfix) with ESMTPS id 4F3A2B1C" +
                    std::to_string(index));
        h.push_back("\tfor <me@example.com>; Tue, 9 Dec 2025 12:0" + std::to_string(hop) +
                    ":00 +0100 (CET)");
    }
    h.push_back("DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + domain +
                "; s=selector1;");
    h.push_back(
        "\th=from:to:subject:date:message-id; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;");
    h.push_back("\tb=dzdVyOfAKCdLXdJOc9G2q8LoXSlEniSbav+yuU4zGeeruD00lszZVoG4ZHRNiYzR");
    h.push_back("\t9Xw3V8pQbq0Xy7H5ZsDk2yC8mPq1nQ3rT4uV5wX6yZ7aB8cD9eF0gH1iJ2kL3mN4oP5");
    h.push_back("From: " + message.From.Text());
    h.push_back("To: Me <me@example.com>,");
    h.push_back(" Team <team@" + domain + ">");
    h.push_back("Cc: Carl <carl@example.com>, team@" + domain);
    h.push_back("Subject: " + message.Subject);
    h.push_back("Date: Tue, 9 Dec 2025 12:00:00 +0100");
    h.push_back("Message-ID: <" + std::to_string(index) + "." + user + "@" + domain + ">");
    h.push_back("MIME-Version: 1.0");
    h.push_back("Content-Type: text/plain; charset=utf-8");
    h.push_back("Content-Transfer-Encoding: 8bit");
    h.push_back("X-Mailer: Example Mailer 4.2");
    h.push_back("X-Spam-Status: No, score=" + std::to_string(random() % 5) +
                ".1 required=5.0 tests=BAYES_00,DKIM_SIGNED,DKIM_VALID autolearn=ham");
    // About one message in ten gets this header, which the pattern "*X-Spam-Flag: YES*" can match.
    if (random() % 10 == 0) h.push_back("X-Spam-Flag: YES");
    h.push_back("List-Unsubscribe: <mailto:unsubscribe@" + domain + ">");
    h.push_back("Authentication-Results: mail.example.com; dkim=pass header.d=" + domain +
                "; spf=pass smtp.mailfrom=" + domain);
    // Body lines are added until the counted size, with 2 bytes per line for the line end, reaches
    // 4000; the last line can take it somewhat past 4000.
    size_t size = 0;
    while (size < 4000) {
        message.Body.push_back(Words(random, 8 + static_cast<int>(random() % 6)));
        size += message.Body.back().size() + 2;
    }
    return message;
}

// Rules of every area and comparison, with operands that match now and then.
std::vector<TRuleItem> MakeRules(std::mt19937& random) {
    // Patterns mix leading, trailing and inner stars, a question mark and non-ASCII text.
    const char* wildcards[] = {"*@example.com",      "*Grüße*", "*free*offer*", "user1*@*",
                               "*X-Spam-Flag: YES*", "?ob*",    "*deadline",    "*@shop.example>"};
    std::vector<TRuleItem> rules;
    for (int i = 0; i < 500; ++i) {
        TRuleItem rule;
        rule.Name = "Rule " + std::to_string(i);
        // About nine rules in ten are enabled; one in five is tied to account 1, 2 or 3 and the
        // rest carry 0.
        rule.Enabled = random() % 10 != 0;
        rule.Account = random() % 5 == 0 ? 1 + static_cast<int>(random() % 3) : 0;
        rule.New = random() % 4 == 0;
        // Area steps through 0 to 7 with each rule and Func changes every eight rules through 0 to
        // 4, so each pair occurs once per block of 40 rules; 500 rules give each pair 12 or 13
        // times.
        rule.Area = static_cast<uint8_t>(i % 8);
        rule.Func = static_cast<uint8_t>((i / 8) % 5);
        // Wildcard rules take a pattern, Empty rules keep no text, and every other comparison gets
        // the test address one time in three, otherwise a word.
        if (rule.Func == TRuleFunc::Wildcard)
            rule.Text = wildcards[random() % std::size(wildcards)];
        else if (rule.Func != TRuleFunc::Empty)
            rule.Text =
                random() % 3 == 0 ? "user42@example.com" : kWords[random() % std::size(kWords)];
        rules.push_back(rule);
    }
    return rules;
}

void FilterFigures() {
    // A fixed seed makes every run build the same messages and rules, so figures from different
    // runs can be compared.
    std::mt19937 random(1);
    std::vector<TCurrentMessage> messages;
    // Sizes count 2 bytes per line for the line end, matching the count used inside MakeMessage.
    size_t headerBytes = 0, bodyBytes = 0;
    for (int i = 0; i < 10000; ++i) {
        messages.push_back(MakeMessage(random, i));
        for (const auto& line : messages.back().Headers)
            headerBytes += line.size() + 2;
        for (const auto& line : messages.back().Body)
            bodyBytes += line.size() + 2;
    }
    // Rules and New flags are drawn from the same generator after the messages, so they depend on
    // how many draws message building made.
    const std::vector<TRuleItem> rules = MakeRules(random);
    // One mail item per message, whose New flag goes to RuleApplies together with the account.
    std::vector<TMailItem> items(messages.size());
    for (TMailItem& item : items)
        item.New = random() % 2 == 0;

    // Each rule tested on its own, its area text built afresh every time.
    auto start = TClockType::now();
    long tested = 0, matched = 0;
    for (size_t m = 0; m < messages.size(); ++m) {
        // Messages take accounts 1, 2 and 3 in turn, so rules tied to an account apply to about a
        // third of them.
        const int account = 1 + static_cast<int>(m % 3);
        for (const TRuleItem& rule : rules) {
            // Only rules that pass RuleApplies are counted in tested and timed in RuleMatches.
            if (!RuleApplies(rule, account, items[m])) continue;
            ++tested;
            matched += RuleMatches(rule, messages[m]);
        }
    }
    const double seconds = SecondsSince(start);
    // The same with each message's area texts built once for all its rules.
    start = TClockType::now();
    long sharedMatched = 0;
    for (size_t m = 0; m < messages.size(); ++m) {
        const int account = 1 + static_cast<int>(m % 3);
        // The texts are built once per message and handed to the overload of RuleMatches that
        // takes them.
        TMessageTexts texts(messages[m]);
        for (const TRuleItem& rule : rules)
            if (RuleApplies(rule, account, items[m])) sharedMatched += RuleMatches(rule, texts);
    }
    const double sharedSeconds = SecondsSince(start);

    // Header and body sizes are printed as averages per message.
    std::printf("Filtering %zu messages (header %.2f KB, body %.2f KB on average) against "
                "%zu rules\n",
                messages.size(), headerBytes / 1024.0 / messages.size(),
                bodyBytes / 1024.0 / messages.size(), rules.size());
    // Both passes must find the same number of matches; any difference is flagged beside the
    // count.
    std::printf("  %ld rule tests, %ld matches%s\n", tested, matched,
                sharedMatched == matched ? "" : " (DIFFERENT with shared texts)");
    const struct {
        const char* Name;
        double Seconds;
    } figures[] = {{"texts afresh for every rule", seconds},
                   {"texts shared by a message's rules", sharedSeconds}};
    // The per-rule figure divides by all message and rule pairs (10,000 × 500 = 5,000,000), not by
    // tested; for example 1 s gives 200 ns.
    for (const auto& figure : figures)
        std::printf("  %-34s total %6.3f s (goal: under 1 s, %s)  %8.0f messages/s  %6.0f ns per "
                    "message and rule\n",
                    figure.Name, figure.Seconds, figure.Seconds < 1 ? "met" : "NOT met",
                    messages.size() / figure.Seconds,
                    figure.Seconds * 1e9 / static_cast<double>(messages.size() * rules.size()));

    // Where the time goes: every rule tested on every fourth message, texts afresh.
    std::printf("  ns per test     ");
    // Column labels come from FuncName and row labels from AreaName for the numbers 0 to 4 and 0
    // to 7.
    for (int func = 0; func < 5; ++func)
        std::printf(" %12s", FuncName(func).c_str());
    std::printf("\n");
    for (int area = 0; area < 8; ++area) {
        std::printf("    %-15s", AreaName(area).c_str());
        for (int func = 0; func < 5; ++func) {
            long cellTests = 0;
            const auto cellStart = TClockType::now();
            // Every fourth message gives 2,500 messages, and RuleApplies is skipped here, so
            // disabled rules and rules for other accounts are timed too.
            for (size_t m = 0; m < messages.size(); m += 4)
                for (const TRuleItem& rule : rules)
                    if (rule.Area == area && rule.Func == func) {
                        ++cellTests;
                        matched += RuleMatches(rule, messages[m]);
                    }
            // cellTests cannot be zero: each area and comparison pair has at least 12 rules,
            // tested on 2,500 messages.
            std::printf(" %12.1f", SecondsSince(cellStart) * 1e9 / static_cast<double>(cellTests));
        }
        std::printf("\n");
    }
}

void WildcardFigures() {
    // 100 × 1024 = 102,400 copies of 'a', with no 'b', 'c' or 'x', so every pattern ending in one
    // of those fails.
    const std::string text(100 * 1024, 'a');
    // Gives "*" followed by twelve "?*", that is 13 stars and 12 question marks, before "x" is
    // appended.
    std::string questions = "*";
    for (int i = 0; i < 12; ++i)
        questions += "?*";
    // The last four leave no shortcut: every star must try each position of the text.
    const std::string patterns[] = {
        "*a*a*a*a*a*a*a*a*b",       questions + "x",           "*aaaaaaaaaaaaaaaaaaab",
        "*a*a*a*a*a*a*a*a*a?b",     "*aaaaaaaaaaaaaaaaaaaa?b", "*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*",
        "*a*?*a*?*a*?*a*?*a*?*a?c",
    };
    std::printf("\nWildcardMatch on %zu KB of 'a' (goal: every pattern under 10 ms)\n",
                text.size() / 1024);
    // Each pattern is run again until 0.2 s have passed, at least once, and ours is the mean time
    // per run.
    for (const std::string& pattern : patterns) {
        int runs = 0;
        bool result = false;
        const auto start = TClockType::now();
        do {
            result = WildcardMatch(text, pattern);
            ++runs;
        } while (SecondsSince(start) < 0.2);
        const double ours = SecondsSince(start) / runs;

        // The plain backtracking matcher: exponential in the number of stars.
        TReferenceWildcard reference;
        const auto refStart = TClockType::now();
        // The reference matcher stops at a 2 s deadline; when it gives up, 2 s divided by ours is
        // printed as a lower bound on the speed-up.
        reference.Deadline = refStart + std::chrono::seconds(2);
        const bool refResult = reference.Match(text, pattern);
        const double theirs = SecondsSince(refStart);

        std::printf("  %-36s %-5s ours %10.4f ms %s", pattern.c_str(), result ? "true" : "false",
                    ours * 1e3, ours < 0.010 ? "(met)    " : "(NOT met)");
        if (reference.GaveUp)
            std::printf("  backtracking > 2 s        speed-up > %.0fx\n", 2.0 / ours);
        else
            std::printf("  backtracking %9.3f ms%s  speed-up %.1fx\n", theirs * 1e3,
                        refResult == result ? "" : " (DIFFERENT RESULT)", theirs / ours);
    }
}

// Junk entries for messages with one sender, subject and day: each new name must not rescan
// every entry (that made 2,000 such messages take 46 s).
void JunkNameFigures() {
    std::printf("\nJunk names for messages sharing sender, subject and day (goal: linear)\n");
    // The count doubles each round, so a linear cost keeps the microseconds per entry about level.
    for (int count : {1000, 2000, 4000}) {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("qm-bench-junk-" + std::to_string(count));
        // Leftovers of an earlier run under the same name are removed before the folder is made
        // again.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        TQuietHost host;
        TSystemClock clock;
        // Both folder paths given to the engine are the same folder, with a trailing slash.
        TEngine engine(host, clock, {folder.string() + "/", folder.string() + "/"});
        engine.Config.Accounts.Add().Name = "Bench";
        const auto start = TClockType::now();
        // Every entry has the same sender, recipient, subject, date and size, so all of them
        // compete for one name.
        for (int i = 0; i < count; ++i)
            AddJunkEntry(engine.Filter, engine.Config.Account(engine.Config.IdAt(1)),
                         "x@spam.example", "me@example.com", "Win", 46372.5, 2);
        const double seconds = SecondsSince(start);
        std::printf("  %5d entries  %8.1f ms  %6.2f us per entry\n", count, seconds * 1e3,
                    seconds * 1e6 / count);
        // The folder is removed again so that temporary files do not pile up between runs.
        std::filesystem::remove_all(folder);
    }
}

} // namespace

int main() {
    // The three benches run in a fixed order and the program always returns 0, whatever the
    // figures.
    FilterFigures();
    WildcardFigures();
    JunkNameFigures();
    return 0;
}
