#pragma once

// A file dropped on the window's upper box from a file manager comes in as a document opened.

class TextBox;

// Makes `box` take a dropped local file: the first local file among the dropped URLs brings its
// text (readTextFile: the system's code page, as a paste) in place of the box's, as one edit
// that undo takes back. What readTextFile raises (the file missing, a directory, no memory for
// it) goes to the failure display, and the box keeps its text. Dropped text still goes where
// it is dropped.
void openDroppedFiles(TextBox* box);
