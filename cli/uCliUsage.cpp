// The command table of quillmarsh-cli: summaries, help texts, the usage and the suggestion
// for a mistyped command.
#include "uCliUsage.h"

#include <algorithm>

namespace qm::cli {
namespace {

// Each entry holds a command name, the one-line summary that UsageText lists after it, and the
// full help text that CommandHelpText returns. The order of entries is the order of the usage
// listing, and it breaks ties in SuggestCommand. Names are matched exactly, so a new command needs
// its exact spelling here. Every help text ends with a line feed. The exit statuses and defaults
// in these texts are plain prose: nothing in this file ties them to the code that produces them,
// so changing an exit code or a default elsewhere means editing the text here and in UsageText by
// hand.
const std::vector<TCommandHelp> kCommands = {
    {"check", "check all enabled accounts, or account N alone",
     "usage: quillmarsh-cli check [N] [--json] [--dry-run] [--yes]\n"
     "\n"
     "Checks every enabled account, or account N alone, and sorts the new mail: known\n"
     "senders pass, blocked senders are removed, and mail from unknown senders is moved\n"
     "into the junk store while the sender is sent a challenge.\n"
     "\n"
     "  N          the account number, as 'account list' shows it\n"
     "  --json     print the result as a JSON document on standard output\n"
     "  --dry-run  run the whole filter but change nothing: say for each message what a\n"
     "             check would do\n"
     "  --yes      the first check of an account goes ahead without asking\n"
     "\n"
     "Before the first check of an account, when standard input and standard error are a\n"
     "terminal, the program says how many messages would leave the server and asks; no,\n"
     "or the end of input, leaves that account unchecked. Without a terminal (cron), or\n"
     "with --yes, nothing is asked.\n"
     "\n"
     "With --dry-run the server is read as a check reads it, and nothing is deleted,\n"
     "stored, challenged, started, logged or saved. Each message gets a line saying what\n"
     "a check would do: stays (held since the last check), kept, allowed (allow list or\n"
     "challenge reply), junked and challenged (or junked without a challenge, and why),\n"
     "deleted as blocked, and what it is marked as (spam, important, protected, ignored),\n"
     "each with the rule that does it.\n"
     "--dry-run --json prints {\"dryRun\": true, \"accounts\": [...]}, each account with\n"
     "  number, name, error, quick, summary {messages, held, kept, allowed, junked,\n"
     "  challenged, deleted, leavingServer} and messages, each with msgNum, read, uid,\n"
     "  from, fromAddress, subject, fate (held, kept, allowed, junked or deleted),\n"
     "  leavesServer, challenged, noChallenge (why not), challengeReply, onAllowList,\n"
     "  protected, ignored, important, spam and actions [{action, rule}] (rule\n"
     "  \"BlackList\" is the block list).\n"
     "\n"
     "Each account prints a line with its status. When the check did something, a\n"
     "line counts it:\n"
     "  3 junked, 1 deleted as blocked, 3 challenges sent, 1 not sent\n"
     "and a line names each challenge not sent and a junk store that could not be\n"
     "written, with the reason (those messages stay on the server). Then one line per\n"
     "message on the server:\n"
     "  MSGNUM [FLAGS] FROM <ADDRESS> | SUBJECT | DATE | SIZE KB\n"
     "FLAGS are five letters, '-' where a flag is off:\n"
     "  1  N  new since the previous check\n"
     "  2  V  viewed\n"
     "  3  !  important (a rule said so), H high priority, L low priority\n"
     "  4  S  marked as spam\n"
     "  5  @  has an attachment\n"
     "\n"
     "Control characters in text from mail are shown as ^X or <U+XXXX>.\n"
     "\n"
     "--json gives per account its messages, status and hasError, and what the check\n"
     "did: junked, deletedAsBlocked, deletedByRule, challengesSent, challengesFailed\n"
     "(a list of {\"to\", \"reason\", \"permanent\"}) and junkStoreError (null, or the\n"
     "reason).\n"
     "\n"
     "The exit status is 0 when every account was checked and every challenge went\n"
     "out; 77 when a server refused an account's login (a wrong password or login\n"
     "name: no later try passes); else 75 when a check failed on an account (its\n"
     "status line says why), a junk store could not be written, or a challenge failed\n"
     "for a reason a later try may mend (no connection, a time-out, a 4xx reply);\n"
     "otherwise 69 when the outgoing server refused a challenge for good (a 5xx reply\n"
     "such as 550, no such user).\n"
     "75 too when the first check of an account was not confirmed; with --dry-run, 75\n"
     "when an account could not be read.\n"
     "\n"
     "examples:\n"
     "  quillmarsh-cli check --dry-run     see what a check would do\n"
     "  quillmarsh-cli -q check            from cron: only errors are printed\n"
     "  quillmarsh-cli -q check --json     the document alone: -q silences the notes\n"},
    {"account", "list, add, edit, test, move or remove accounts",
     "usage: quillmarsh-cli account list\n"
     "       quillmarsh-cli account add --name NAME --server HOST [--port N] [--login USER]\n"
     "                      [--security 0-3] [--smtp-server HOST] [--smtp-port N]\n"
     "                      [--smtp-security 0-3] [--trust-existing]\n"
     "       quillmarsh-cli account edit N [flags of add] [--smtp-auth 0-2]\n"
     "                      [--smtp-login USER] [--smtp-password-stdin] [--cert-pin SHA256]\n"
     "                      [--smtp-cert-pin SHA256] [--enabled 0|1] [--interval MINUTES]\n"
     "                      [--colour COLOUR]\n"
     "       quillmarsh-cli account test N\n"
     "       quillmarsh-cli account password N\n"
     "       quillmarsh-cli account move N M\n"
     "       quillmarsh-cli account remove N [--yes]\n"
     "\n"
     "  list      list the accounts with their numbers\n"
     "  add       add an account; the password is read from the terminal without echo, or\n"
     "            from standard input. --trust-existing then reads the headers of the\n"
     "            messages on the server (nothing is deleted or stored) and puts their\n"
     "            senders on the allow list, so that the first check keeps today's mail\n"
     "  edit      change account N; flags left out keep their values\n"
     "  test      connect to account N, log in and count, report UIDL, TOP and PIPELINING,\n"
     "            the server's greeting and the certificate's SHA-256 fingerprint; then greet\n"
     "            the SMTP server and report its STARTTLS, AUTH methods, certificate, TLS\n"
     "            version and cipher, and the SMTP login, without sending mail; changes\n"
     "            nothing. Exit status 0 when it passed, 77 when the server refused the\n"
     "            login, 69 when the server could not be reached or failed otherwise\n"
     "  password  set account N's password, read as 'add' reads it\n"
     "  move      move account N to position M\n"
     "  remove    remove account N, after asking (--yes: without asking); answered\n"
     "            no, nothing is removed and the exit status is 75\n"
     "\n"
     "  --security 0-3       0 no encryption, 1 STARTTLS when offered, 2 STARTTLS required\n"
     "                       (the default), 3 TLS\n"
     "  --port N             the POP3 port: 995 with --security 3, else 110\n"
     "  --smtp-port N        the SMTP port for challenges: 465 with --smtp-security 3, else 25\n"
     "  --smtp-auth 0-2      0 no SMTP login, 1 the POP3 login, 2 --smtp-login and the\n"
     "                       password read by --smtp-password-stdin\n"
     "  --cert-pin SHA256    accept the one certificate with this fingerprint\n"
     "  --smtp-cert-pin SHA256  the same for the SMTP server\n"
     "  --interval MINUTES   how often 'run' checks the account\n"
     "\n"
     "example:\n"
     "  echo \"$APP_PASSWORD\" | quillmarsh-cli account add --name Work \\\n"
     "      --server pop.example.com --security 3 --login me@example.com \\\n"
     "      --smtp-server smtp.example.com --smtp-security 3\n"},
    {"options", "list, get or set the program's options",
     "usage: quillmarsh-cli options [--json]\n"
     "       quillmarsh-cli options get KEY\n"
     "       quillmarsh-cli options set KEY VALUE\n"
     "\n"
     "  options   list every option with its value, its default and what it does\n"
     "            (--json: with the values it allows, as a JSON document)\n"
     "  get       print the value of option KEY\n"
     "  set       check VALUE against the option's type and range and save it\n"
     "\n"
     "example:\n"
     "  quillmarsh-cli options set TimeOut 60\n"},
    {"lists", "show or change the allow and block lists",
     "usage: quillmarsh-cli lists\n"
     "       quillmarsh-cli lists add|remove allow|block ADDRESS\n"
     "       quillmarsh-cli lists import allow|block FILE\n"
     "\n"
     "  lists     show the allow list and the block list\n"
     "  add       put ADDRESS on a list and save it; '*' matches any text\n"
     "  remove    take ADDRESS off a list and save it (exit 65 when it is not there)\n"
     "  import    add the addresses of FILE: a vCard file, or one address per line\n"
     "\n"
     "example:\n"
     "  quillmarsh-cli lists add allow '*@example.com'\n"},
    {"junk", "list the junk entries",
     "usage: quillmarsh-cli junk [N] [--json]\n"
     "\n"
     "Lists the messages held in the junk store, of every account or of account N.\n"
     "\n"
     "  --json     print the entries as a JSON document\n"},
    {"delete", "delete one message from the server",
     "usage: quillmarsh-cli delete N MSGNUM EXPECTED-UID\n"
     "\n"
     "Deletes message MSGNUM of account N, only when the server still gives it the unique\n"
     "identifier EXPECTED-UID (as 'check --json' prints it), so that a mailbox changed\n"
     "since never loses the wrong message.\n"},
    {"delete-spam", "check an account, then delete its messages marked as spam",
     "usage: quillmarsh-cli delete-spam N\n"
     "\n"
     "Checks account N, then deletes from the server its messages that the block list or a\n"
     "rule marked as spam.\n"},
    {"preview", "show a message as the preview does",
     "usage: quillmarsh-cli preview N MSGNUM [--json]\n"
     "       quillmarsh-cli preview --junk FILE [--json]\n"
     "\n"
     "Shows message MSGNUM of account N: its header lines, its body text and its parts,\n"
     "numbered for save-part. With --junk, shows a junk entry (its FILE as 'junk' lists\n"
     "it) or a stored message (a path with a '/').\n"
     "\n"
     "  --json     print the message as a JSON document\n"},
    {"save-part", "write one part of a message to a file",
     "usage: quillmarsh-cli save-part N MSGNUM INDEX FILE [--force]\n"
     "\n"
     "Writes part INDEX of message MSGNUM of account N, as 'preview' numbers the parts,\n"
     "decoded, to FILE; '-' writes it to standard output.\n"
     "\n"
     "  --force    replace FILE when it exists (without it, an existing FILE is refused)\n"},
    {"autorespond", "show or change the challenge settings",
     "usage: quillmarsh-cli autorespond\n"
     "       quillmarsh-cli autorespond set [--subject TEXT] [--message-file FILE] [--id TEXT]\n"
     "\n"
     "  autorespond  show the subject, the message and the ID of the challenge\n"
     "  set          change them and save\n"
     "\n"
     "  --subject TEXT        the challenge's subject (one line)\n"
     "  --message-file FILE   the challenge's text, read from FILE (a pipe such as <(cmd)\n"
     "                        too, at most 1 MB)\n"
     "  --id TEXT             the ID a correct answer has as its whole subject (one line)\n"},
    {"rules", "list, import, remove or move the rules",
     "usage: quillmarsh-cli rules\n"
     "       quillmarsh-cli rules import FILE\n"
     "       quillmarsh-cli rules remove N\n"
     "       quillmarsh-cli rules move N M\n"
     "\n"
     "  rules     list the rules with their numbers\n"
     "  import    add the rules of another rules file and save\n"
     "  remove    remove rule N\n"
     "  move      move rule N to position M\n"
     "\n"
     "The rules file (Rules.ini in the data folder, and a file to import) is an INI file:\n"
     "  [Options]\n"
     "  NumRules=2\n"
     "  [Rule1]\n"
     "  Name=Newsletters\n"
     "  Enabled=1\n"
     "  Area=From (address)\n"
     "  Func=Wildcard\n"
     "  Text=*@news.example.com\n"
     "  Spam=1\n"
     "  [Rule2]\n"
     "  ...\n"
     "NumRules counts the sections [Rule1] to [RuleN], applied in that order. Keys (a key\n"
     "left out takes its default):\n"
     "  Name       the rule's name (NoName)\n"
     "  Enabled    1 the rule is applied, 0 it is not (0)\n"
     "  New        1 only to messages new since the previous check (0)\n"
     "  Account    0 every account, or an account number (0)\n"
     "  Area       what is compared: Header, From, Subject, To, CC, From (name),\n"
     "             From (address) or Body (Header)\n"
     "  Func       how: Contains, Equals, Wildcard (* any text, ? one character), Empty\n"
     "             or NOT Contains (Contains)\n"
     "  Text       the text compared with, one line\n"
     "  Protect, Delete, Ignore, Important, Spam\n"
     "             1 does that action (0 each): Protect shields the message from Delete\n"
     "             and Spam rules and the block list, Delete removes it from the server,\n"
     "             Ignore keeps it out of the new-mail count, Important and Spam mark it\n"
     "  Wav        a sound file to play (empty: none)\n"
     "  EXE        a command line to start (empty: none)\n"
     "  Log        1 writes the rule's actions to the rules log Rules.log (1)\n"
     "Letter case does not matter in section names, keys, Area and Func.\n"},
    {"run", "check on the timers until stopped",
     "usage: quillmarsh-cli run\n"
     "\n"
     "Checks the accounts on their timers, as the desktop program does, until SIGINT or\n"
     "SIGTERM stops it. Meant for a user service. Prints each account's status line when\n"
     "it changes, with the lines check prints under it: the counts, each challenge not\n"
     "sent and a junk store not written.\n"},
    {"help", "show the usage, or the help of one command",
     "usage: quillmarsh-cli help [COMMAND]\n"
     "       quillmarsh-cli COMMAND --help\n"
     "\n"
     "Prints the usage, or the help of COMMAND, on standard output.\n"},
};

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] holds the distance between the first i characters of a and the first j characters of
    // b. The table has (a.size() + 1) x (b.size() + 1) cells, so time and memory grow with the
    // product of the two lengths.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Turning i characters into the empty string takes i deletions, so column 0 counts up from 0.
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    // Building the first j characters of b from nothing takes j insertions, so row 0 counts up
    // from 0.
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    // The rows are filled in order, so the cells above, to the left and two back on the diagonal
    // are ready before each cell that uses them.
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of three moves: delete a[i-1], insert b[j-1], or substitute one for the
            // other, which costs nothing when the two are already equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // When the last two characters of each prefix are the same pair in swapped order, one
            // swap replaces the two substitutions. For "chekc" against "check" at i = j = 5, a[4]
            // is 'c' = b[3] and a[3] is 'k' = b[4], so the cell becomes d[3][3] + 1 = 0 + 1 = 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    // The bottom-right cell covers both whole strings: 1 for "chekc" and "check", 0 for equal
    // strings, and b.size() when a is empty.
    return d[a.size()][b.size()];
}

} // namespace

// Returns the table itself by reference, not a copy; it is built once and lives for the rest of
// the program.
const std::vector<TCommandHelp>& CommandTable() {
    return kCommands;
}

// A linear scan with exact, case-sensitive comparison over the table. "Check", or "check" with a
// trailing space, finds nothing and gives nullptr.
const TCommandHelp* FindCommand(const std::string& name) {
    for (const TCommandHelp& command : kCommands)
        if (name == command.Name) return &command;
    return nullptr;
}

// The usage has three parts: a fixed header of global options, one line per table entry in table
// order, and fixed text on the data folder, certificates and exit statuses.
std::string UsageText() {
    std::string text =
        "usage: quillmarsh-cli [GLOBAL OPTIONS] [DATAFOLDER] COMMAND [ARGUMENTS]\n"
        "\n"
        "global options (before the command, or after it):\n"
        "  -h, --help          show this usage, or after a command its help\n"
        "  --version           show the version and what this build supports\n"
        "  -q                  quiet: print errors and the output asked for (listings,\n"
        "                      --json documents), not the notes\n"
        "  -v                  verbose: say on standard error what is happening\n"
        "  --timeout SECONDS   wait at most SECONDS (1-3600) for a server, in place of the\n"
        "                      TimeOut option, for this run\n"
        "  --transcript FILE   append the POP3 and SMTP conversation to FILE, passwords\n"
        "                      masked (before the command only)\n"
        "  --debug             print the POP3 and SMTP conversation on standard error as it\n"
        "                      happens, each line marked 'POP3 C:' (sent), 'POP3 S:'\n"
        "                      (received), 'SMTP C:', 'SMTP S:'; passwords and AUTH data\n"
        "                      masked, long answers shortened\n"
        "\n"
        "commands:\n";
    // Each command gets one line in the order of kCommands, so adding an entry to the table adds
    // it to the usage as well.
    for (const TCommandHelp& command : kCommands) {
        std::string name = "  " + std::string(command.Name);
        // Two spaces and the name are padded to 16 columns so the summaries line up. The longest
        // names, "delete-spam" and "autorespond", take 13 columns. A name longer than 14
        // characters would be cut by resize instead.
        name.resize(16, ' ');
        text += name + command.Summary + "\n";
    }
    // These exit numbers must be kept in step by hand with the codes the commands return and with
    // the help texts in the table above.
    text += "\n"
            "Run 'quillmarsh-cli help COMMAND' or 'quillmarsh-cli COMMAND --help' for the help of\n"
            "a command.\n"
            "\n"
            "Without DATAFOLDER the options, the accounts and the lists are in\n"
            "$XDG_CONFIG_HOME/quillmarsh (~/.config/quillmarsh), the junk store, the junk\n"
            "indexes and the challenge settings in $XDG_DATA_HOME/quillmarsh\n"
            "(~/.local/share/quillmarsh). A DATAFOLDER is a whole profile: it holds all of\n"
            "them, so two profiles never share a file. The first word is taken as DATAFOLDER\n"
            "only when it holds a '/', names an existing folder, or is followed by a command.\n"
            "A missing DATAFOLDER is created (mode 0700) by 'account add'. Without HOME, and\n"
            "without DATAFOLDER or both XDG_CONFIG_HOME and XDG_DATA_HOME, the program does\n"
            "not guess a place and exits with 78.\n"
            "\n"
            "A server certificate that cannot be verified is refused; check then prints its\n"
            "SHA-256 fingerprint and the 'account edit N --cert-pin FINGERPRINT' that trusts\n"
            "it. SSL_CERT_FILE names a file of trusted certificates (PEM) to use in place of\n"
            "the system's.\n"
            "\n"
            "exit status:\n"
            "  0   success\n"
            "  64  usage: bad arguments, an unknown command, a value missing or out of range\n"
            "  65  data: a broken options file (or NumAccounts not from 0 to 1000), an entry\n"
            "      that is not on its list, a message that no longer has the identifier\n"
            "      'delete' expects\n"
            "  66  no input: a file or DATAFOLDER to read does not exist, or is not a folder\n"
            "  69  unavailable: a server could not be reached, refused the certificate, or\n"
            "      would not give a message; the outgoing server refused a challenge for good\n"
            "      (a 5xx reply)\n"
            "  70  software: an unexpected failure\n"
            "  75  temporary failure: a check failed on an account, a junk store could not be\n"
            "      written, a challenge could not be sent yet, or another process kept the\n"
            "      profile past the wait; a later try may pass. Also a question answered no\n"
            "      (a first check, 'account remove')\n"
            "  77  permission: a file or folder may not be read or written, or a server\n"
            "      refused the login (the password or the login name is wrong)\n"
            "  78  configuration: HOME is not set, so there is no place for the data, or\n"
            "      'run' has no accounts\n"
            "  130 interrupted: Ctrl-C or SIGTERM stopped the command ('run' ends with 0);\n"
            "      at a password prompt nothing is changed\n";
    // The whole text ends with a line feed, so it prints as it is.
    return text;
}

// Returns the entry's help text as a new string; the entry itself is not changed.
std::string CommandHelpText(const TCommandHelp& command) {
    return command.Help;
}

// Measures the word against every command name and keeps the nearest. Only a strictly smaller
// distance replaces the current best, so on a tie the earlier entry in the table wins.
std::string SuggestCommand(const std::string& word) {
    std::string best;
    // bestDistance starts at 0 but is never compared while best is empty: the first command always
    // becomes the first candidate.
    size_t bestDistance = 0;
    for (const TCommandHelp& command : kCommands) {
        size_t distance = EditDistance(word, command.Name);
        // best.empty() is true only for the first name, because every name in the table is
        // non-empty.
        if (best.empty() || distance < bestDistance) {
            best = command.Name;
            bestDistance = distance;
        }
    }
    // Near means at most two edits, and fewer than half the word: "xy" is not "rules".
    if (bestDistance > 2 || bestDistance * 2 >= std::max<size_t>(word.size(), 2)) return {};
    // A suggestion needs at most two edits and twice the distance below the word's length, with
    // the length counted as at least 2. "chek" is 1 edit from "check" and 2 < 4, so it gives
    // "check". "ru" is 1 edit from "run" but 2 >= 2, so it gives nothing. "lst" is 2 edits from
    // "lists" and 4 >= 3, so it gives nothing. An empty word is at least 3 edits from every name,
    // so it gives nothing too.
    return best;
}

} // namespace qm::cli
