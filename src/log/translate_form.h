#pragma once

#include <QString>

class QWidget;
class Tlabeler;

// The catalogue section of a window: its class name without the first letter
// (TLogOptionForm reads section "LogOptionForm").
QString WindowSection(const QWidget* window);

// Sets every text of a window from its catalogue section: the title from the
// section name, then each named component in the window's child order. A
// component shows the text of the key named after it, its tool tip the text of
// "Name.Hint" (empty, not "** Name.Hint **", when that entry is missing), and
// the lines of combo boxes, list widgets, tab bars, unnamed tab pages and the
// unnamed radio buttons of a named group box are replaced one by one by the
// text of the key their current text spells. A missing caption shows as
// "** Name **" so that a gap in the catalogue is seen, not hidden. Unnamed
// components keep their texts, and child windows are left to their own
// translation. The labeler's Section names the window's section while this
// runs and is restored afterwards.
void Translate(QWidget* window, Tlabeler& labeler);

// For a window's constructor, after its components exist: gives the window its
// translation component (a Tlabeler child reading the program's catalogue,
// named as the window refers to it) and translates the window at once unless
// autoTranslate is false. Dialogs created on demand are thus translated at
// their own creation.
Tlabeler* AttachLabeler(QWidget* window, const QString& name = QStringLiteral("labeler1"), bool autoTranslate = true);
