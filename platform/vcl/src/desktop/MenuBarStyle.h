// The desktop's own widget style, less one start-up cost: every menu bar
// reads its overflow button's icon from image files when it is built, through
// Qt's image plugins. The program's menu bars hold one menu in the form's
// own font, which fits its fixed width, so the button never shows. And one
// flaw: on a dense screen, a gap in the bar's bottom line after each item.
#pragma once

// Before the first widget is built.
void InstallMenuBarStyle();
