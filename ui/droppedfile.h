#pragma once

// A file dropped on the window's upper box from a file manager comes in as a document opened,
// as one chosen with Ctrl+O does.

class QString;
class TextBox;

// The text of the file `path` (readTextFile: the system's code page, as a paste) in place of
// `box`'s, as one edit that undo takes back. Raises what readTextFile raises (the file missing, a
// directory, no memory for it); the box then keeps its text.
void openTextFile(TextBox* box, const QString& path);

// Makes `box` take a dropped local file: the first local file among the dropped URLs brings its
// text by openTextFile. What readTextFile raises (the file missing, a directory, no memory for
// it) goes to the failure display, and the box keeps its text. Dropped text still goes where
// it is dropped.
void openDroppedFiles(TextBox* box);
