#pragma once

#include <QString>

// The system clipboard as the editor's commands read it.
namespace Pasteboard {

// Its plain text; empty when it holds none.
QString generalString();

} // namespace Pasteboard
