// What a screen reader is told about a label.
#pragma once

#include <QString>

#include "AnsiString.h"

class QAccessibleInterface;
class QObject;
class TLabel;

// The caption as a reader says it: hot-key marks removed ("&&" is one '&'),
// line breaks and tabs read as spaces, runs of blanks as one.
QString LabelReading(const AnsiString& caption);

// A lead with a follower shows a reading (a value and its unit): a reader
// is told of it as a notification, spoken when it changes.
bool ShowsReading(const TLabel& label);

// A lead's reading includes its follower's caption; a follower has none.
QString LabelAccessibleName(const TLabel& label);

// The accessible interface of a label's widget; null for any other object.
QAccessibleInterface* LabelInterface(const QString& className, QObject* object);

// Spans a change of a label's caption: afterwards the buddy's hot key follows
// the caption, and a screen reader hears of the change when the label (its
// lead, for a follower) now reads differently.
class LabelCaptionChange {
public:
    explicit LabelCaptionChange(TLabel& label);
    ~LabelCaptionChange();
    LabelCaptionChange(const LabelCaptionChange&) = delete;
    LabelCaptionChange& operator=(const LabelCaptionChange&) = delete;

private:
    TLabel& Label;
    bool Watched;
    QString Before;
};

// Defined with the label's widget: the label an object shows, or null.
TLabel* LabelOfWidget(QObject* object);
