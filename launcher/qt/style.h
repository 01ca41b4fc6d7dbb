// The launcher's named visual style, carried in the program as a Qt style
// sheet. ApplyVisualStyle answers false when no style of that name exists;
// the caller then shows "Style '<name>' not found" and goes on with the
// default look.
#pragma once

#include <QApplication>
#include <QString>

namespace ovk {

// The style the launcher applies at start.
inline const char *const LauncherStyleName = "Golden Graphite";

bool ApplyVisualStyle(QApplication &aApp, const QString &aName);
// The error text for a style that is missing.
QString StyleNotFoundText(const QString &aName);

} // namespace ovk
