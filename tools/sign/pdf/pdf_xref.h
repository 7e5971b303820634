#pragma once
// The end of an incremental update: the cross-reference section that lists
// the update's objects, its trailer, and the final "startxref" pointer.
//
// A document whose last section is a classic "xref" table gets a table; one
// whose last section is a cross-reference stream gets a stream (PDF 1.5
// readers of such a file may expect only streams). Either way the section
// names the previous one with /Prev, so readers find every older object
// through the chain, and the original bytes stay as they are.

#include <cstdint>
#include <string>
#include <vector>

namespace signtool {

// One object of the update: its number, generation and byte offset.
struct XrefEntry {
    int number = 0;
    int generation = 0;
    std::uint64_t offset = 0;
};

// What the trailer carries over from the document, as PDF syntax ("12 0 R",
// "[<...> <...>]"); an empty text leaves its key out.
struct TrailerLinks {
    int size = 0;              // one more than the highest object number, the update's included
    std::string root;          // /Root
    std::string info;          // /Info
    std::string id;            // /ID
    std::uint64_t prev = 0;    // /Prev: the offset of the previous section
};

// Appends to `file` (all of the file so far, so that its size is the next
// offset) a classic table for `entries`, the trailer and the end of file.
void AppendXrefTable(std::string& file, std::vector<XrefEntry> entries, const TrailerLinks& trailer);

// Appends a cross-reference stream, object `stream_number` (generation 0),
// listing `entries` and itself, with the trailer's keys in its dictionary,
// then the end of file. The stream is not compressed.
void AppendXrefStream(std::string& file, std::vector<XrefEntry> entries, int stream_number,
                      const TrailerLinks& trailer);

}  // namespace signtool
