/*
 * Reads the plain text on the system clipboard through Qt's application clipboard.
 */
#include "kit/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Pasteboard {

QString generalString()
{
    return QGuiApplication::clipboard()->text();
}

} // namespace Pasteboard
