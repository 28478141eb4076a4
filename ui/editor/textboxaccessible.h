#pragma once

// What a screen reader sees of a TextBox: an editable text object named by its label, with the
// text by offsets, the caret and the selection, and (unless read-only) editing through the box's
// model, so that undo takes it back. Every query reads only what it returns, and words,
// sentences and paragraphs are looked for within kUnitReach characters on either side of the
// offset: a document that is one line of 64 MB costs no more than a short one.

#include <QString>

class TextBox;

namespace TextBoxAccessibility {

// How far a word, sentence or paragraph reaches from the offset asked about; a longer one (a
// line of Base64 has no word breaks) is cut there.
constexpr qsizetype kUnitReach = 4096;
// Text change events carry the inserted and removed texts up to this many characters (the
// position is always exact): a pasted document of many megabytes would otherwise be copied onto
// the accessibility bus, whose messages stop at 128 MiB, for a reader that speaks a few lines.
constexpr qsizetype kEventTextLimit = qsizetype(1) << 20;

// Registers the QAccessible factory for TextBox; once is enough, more calls do nothing.
void install();

// The events for a change that the box's model made, sent whether or not a reader listens
// (Qt drops them cheaply when none does).
void textReplaced(TextBox* box, qsizetype position, const QString& removed,
                  const QString& inserted);
void selectionMoved(TextBox* box, qsizetype oldAnchor, qsizetype oldPosition);

} // namespace TextBoxAccessibility
