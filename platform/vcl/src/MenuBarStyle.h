// The desktop's own widget style, less one start-up cost: every menu bar
// reads its overflow button's icon from image files when it is built, through
// Qt's image plugins. The program's menu bars never overflow: each is one
// menu wide in a window of fixed size.
#pragma once

// Before the first widget is built.
void InstallMenuBarStyle();
