// Toolbar icons from the icon theme, with the program's own pictures as the fallback.
#include "ui/uCommandIcons.h"

#include <QString>

namespace qm {
namespace {

// The three names that CommandIcon tries in order: Theme, then Second, then the program's own
// picture. An empty Second means the command has no second theme name.
struct TIconNames {
    const char* Theme;  // freedesktop icon naming
    const char* Second; // an older or more general name, tried next
    const char* Own;    // the program's own picture in the resources
};

TIconNames NamesOf(TCommandIcon command) {
    switch (command) {
    case TCommandIcon::Check:
        return {"mail-send-receive", "view-refresh", "check"};
    case TCommandIcon::Preview:
        return {"document-preview", "mail-read", "preview"};
    case TCommandIcon::Delete:
        return {"edit-delete", "user-trash", "delete"};
    case TCommandIcon::Spam:
        return {"mail-mark-junk", "", "spam"};
    case TCommandIcon::NotSpam:
        return {"mail-mark-notjunk", "", "notspam"};
    case TCommandIcon::SelectAll:
        return {"edit-select-all", "", "select-all"};
    case TCommandIcon::MarkRead:
        return {"mail-mark-read", "", "mark-read"};
    case TCommandIcon::New:
        return {"mail-message-new", "document-new", "new"};
    case TCommandIcon::Allow:
        return {"list-add-user", "contact-new", "allow"};
    case TCommandIcon::Block:
        return {"list-remove-user", "action-unavailable", "block"};
    case TCommandIcon::Save:
        return {"document-save", "", "save"};
    case TCommandIcon::Print:
        return {"document-print", "", "print"};
    case TCommandIcon::Reply:
        return {"mail-reply-sender", "", "reply"};
    }
    // Reached only for a value outside the listed enumerators. Both theme names are empty, so
    // CommandIcon skips the theme and shows the own "check" picture.
    return {"", "", "check"};
}

} // namespace

QIcon OwnCommandIcon(TCommandIcon command) {
    // The own name becomes a resource path; Delete, for example, gives ":/icons/delete.svg".
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(NamesOf(command).Own)));
}

QIcon CommandIcon(TCommandIcon command) {
    const TIconNames names = NamesOf(command);
    // Theme is tried before Second. An empty name (its first char is zero) is skipped, so the
    // theme is never asked about "". For Spam only "mail-mark-junk" is looked up before falling
    // back to ":/icons/spam.svg".
    for (const char* name : {names.Theme, names.Second})
        if (*name && QIcon::hasThemeIcon(QLatin1String(name)))
            return QIcon::fromTheme(QLatin1String(name));
    // Neither theme name is in the current theme, or both were empty.
    return OwnCommandIcon(command);
}

} // namespace qm
