// The program's built-in art, read without asking
// Qt's image plugins what the files are. That probe loads every installed
// plugin and costs more of the start-up than anything the program does.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// An XPM file of one character a pixel and #RRGGBB or None colours, read
// without any image reader at all; no picture for a file it cannot read.
QPixmap LoadArt(const QString& path);

// The art at `path` and, where there is one, its drawing for dense screens
// beside it ("name@2x.xpm").
QIcon LoadArtIcon(const QString& path);
