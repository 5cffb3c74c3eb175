// Writes an element tree as the thin table-of-contents text.
#pragma once

class TocElement;

// The text of the document: the declaration line when `header` is set, then
// the tree with two spaces of indentation per level, one element per line,
// no self-closed elements, and the five XML escapes in texts and attribute
// values. The text ends with a NUL; the caller frees it with
// gn_dvd_smart_free_thin_toc. Null when memory runs out or the memory layer
// is stopped.
char* TocWriteDocument(const TocElement* root, bool header);
