/*
 * Writes the closing part of an incremental update: a cross-reference section in table or stream
 * form, the trailer keys and the end-of-file lines. Both forms take the current size of `file` as
 * the section's offset, so each must be called once the update's objects are already appended.
 * Entries arrive by value, are sorted on that copy and grouped into runs by Subsections, and the
 * same sorted order then drives the rows. TrailerKeys and AppendEnd are shared, which keeps the
 * two forms in step.
 */
#include "tools/sign/pdf/pdf_xref.h"

#include <algorithm>
#include <cstdio>

namespace signtool {
namespace {

void SortByNumber(std::vector<XrefEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const XrefEntry& a, const XrefEntry& b) { return a.number < b.number; });
}

// Runs of consecutive object numbers: (first number, count).
std::vector<std::pair<int, int>> Subsections(const std::vector<XrefEntry>& sorted) {
    std::vector<std::pair<int, int>> runs;
    for (const XrefEntry& entry : sorted) {
        // Needs sorted input. Numbers 4, 5, 9 give (4,2) and (9,1): 4 + 1 equals 5, so the run
        // grows, while 4 + 2 is not 9, so a new one opens.
        if (!runs.empty() && runs.back().first + runs.back().second == entry.number) {
            ++runs.back().second;
        } else {
            runs.emplace_back(entry.number, 1);
        }
    }
    return runs;
}

std::string TrailerKeys(const TrailerLinks& trailer) {
    std::string keys = "/Size " + std::to_string(trailer.size);
    if (!trailer.root.empty()) keys += " /Root " + trailer.root;
    if (!trailer.info.empty()) keys += " /Info " + trailer.info;
    if (!trailer.id.empty()) keys += " /ID " + trailer.id;
    keys += " /Prev " + std::to_string(trailer.prev);
    return keys;
}

void AppendEnd(std::string& file, std::uint64_t section_offset) {
    file += "startxref\n" + std::to_string(section_offset) + "\n%%EOF\n";
}

// `value` big-endian in `width` bytes.
void AppendBigEndian(std::string& out, std::uint64_t value, int width) {
    // Bytes above `width` are dropped, so the width has to come from the largest value: 0x1234 in
    // two bytes gives 12, then 34.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The fewest bytes that hold `value`, at least one even for zero. 300 needs two: 300 >> 8 is 1,
// 300 >> 16 is 0. Stopping at 8 avoids shifting a 64-bit value by 64, which is undefined.
int BytesFor(std::uint64_t value) {
    int width = 1;
    while (width < 8 && (value >> (8 * width)) != 0) ++width;
    return width;
}

}  // namespace

void AppendXrefTable(std::string& file, std::vector<XrefEntry> entries, const TrailerLinks& trailer) {
    SortByNumber(entries);
    // Taken before anything is written, so that startxref points at the "xref" keyword itself.
    const std::uint64_t section_offset = file.size();
    file += "xref\n";
    std::size_t next = 0;
    for (const auto& [first, count] : Subsections(entries)) {
        file += std::to_string(first) + " " + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i, ++next) {
            // Each entry is exactly 20 bytes: offset, generation, "n", EOL.
            char line[21];
            std::snprintf(line, sizeof line, "%010llu %05d n\r\n",
                          static_cast<unsigned long long>(entries[next].offset), entries[next].generation);
            file.append(line, 20);
        }
    }
    file += "trailer\n<< " + TrailerKeys(trailer) + " >>\n";
    AppendEnd(file, section_offset);
}

void AppendXrefStream(std::string& file, std::vector<XrefEntry> entries, int stream_number,
                      const TrailerLinks& trailer) {
    const std::uint64_t section_offset = file.size();
    // The stream lists itself, so its entry must be in before the sort, the widths and the runs
    // are worked out.
    entries.push_back({stream_number, 0, section_offset});
    SortByNumber(entries);

    std::uint64_t largest_offset = 0;
    int largest_generation = 0;
    for (const XrefEntry& entry : entries) {
        largest_offset = std::max(largest_offset, entry.offset);
        largest_generation = std::max(largest_generation, entry.generation);
    }
    const int offset_width = BytesFor(largest_offset);
    const int generation_width = BytesFor(static_cast<std::uint64_t>(largest_generation));
    std::string rows;
    for (const XrefEntry& entry : entries) {
        rows.push_back('\x01');  // type 1: an object at a byte offset
        AppendBigEndian(rows, entry.offset, offset_width);
        AppendBigEndian(rows, static_cast<std::uint64_t>(entry.generation), generation_width);
    }
    // The runs must follow the order of `rows`, since a reader pairs them by position alone.
    std::string index;
    for (const auto& [first, count] : Subsections(entries)) {
        if (!index.empty()) index += ' ';
        index += std::to_string(first) + " " + std::to_string(count);
    }
    // /Length counts only `rows`; the newline before "endstream" lies outside the data.
    file += std::to_string(stream_number) + " 0 obj\n<< /Type /XRef " + TrailerKeys(trailer) + " /Index [" + index +
            "] /W [1 " + std::to_string(offset_width) + " " + std::to_string(generation_width) +
            "] /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    AppendEnd(file, section_offset);
}

}  // namespace signtool
