// Printing a previewed message: its header lines with bold captions over a rule, then its
// body in a small fixed font, wrapped and carried over as many pages as it needs.
#pragma once

#include <QString>

#include <utility>
#include <vector>

class QPrinter;

namespace qm {

// A message as printed: its header lines (caption and text) and its body as plain text.
struct TPrintedMessage {
    std::vector<std::pair<QString, QString>> HeaderLines;
    QString Body;
};

// Prints the message on printer. False when the printer cannot be started; nothing is
// printed then.
bool PrintMessage(QPrinter& printer, const TPrintedMessage& message);

} // namespace qm
