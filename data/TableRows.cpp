// Lenient reading of a run's CSV files: the lines before the first row, the layout of
// that row, the --columns map, and the row-by-row driver over both separators. Comma rows
// go through the row scanner (the batch read, then scanRow on the row's own line), blank-
// separated rows through scanSpacedRow.
#include "data/TableRows.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data/FileBuffer.h"
#include "data/RowScanner.h"
#include "data/RunFolder.h"
#include "data/SpacedRows.h"
#include "data/scan/Decimal.h"

namespace {

constexpr int kKept = 3;                         // values a row needs, and x, y, z's fields
constexpr int kPatternColumns = 7;               // the longest row pattern scanRow reads
constexpr std::size_t kLayoutBytes = 1 << 20;    // start of a file read for its layout
constexpr std::size_t kBlockBytes = 256 * 1024;  // read size of readTableFile
constexpr std::size_t kQuotedBytes = 60;         // characters of a bad row in its message
constexpr int kMaxColumnNumber = 1 << 20;

inline bool isBlank(unsigned char c) { return c != '\n' && scan::isSpace(c); }

const char* lineEnd(const char* p, const char* end) {
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return lf != nullptr ? static_cast<const char*>(lf) : end;
}

const char* nextLine(const char* p, const char* end) {
  const char* e = lineEnd(p, end);
  return e == end ? end : e + 1;
}

// The line without its line end and the blanks around it.
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
  return std::string(begin, end);
}

std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Names of a header line, split as the layout splits rows; quotes around a name go.
std::vector<std::string> headerNames(const std::string& line, bool spaced) {
  std::vector<std::string> names;
  const char* p = line.data();
  const char* end = p + line.size();
  while (p <= end) {
    const char* stop = p;
    if (spaced) {
      while (p < end && isBlank(*p)) ++p;
      if (p == end) break;
      stop = p;
      while (stop < end && !isBlank(*stop)) ++stop;
    } else {
      while (stop < end && *stop != ',') ++stop;
    }
    std::string name = trimmed(p, stop);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    names.push_back(name);
    p = stop + 1;
  }
  return names;
}

// A row's line, for a message: control characters shown as blanks, long ones cut.
std::string quoted(const char* begin, const char* end) {
  std::string text = trimmed(begin, end);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  if (text.size() > kQuotedBytes) text = text.substr(0, kQuotedBytes) + "...";
  return "\"" + text + "\"";
}

// Reads a comma row from a NUL-ended copy of its line with the row pattern (seven values
// at a time for longer rows, each next group only right after a comma that follows the
// last value directly, as one longer pattern would read it). Returns the numbers read;
// *rest is true when nothing but blanks follows them.
int scanCommaLine(const std::string& line, const TableLayout& layout, float* values, bool* rest) {
  const char* at = line.c_str();
  const char* end = at + line.size();
  const int fields = layout.fields;
  int total = 0;
  for (;;) {
    const int want = std::min(fields - total, kPatternColumns);
    float group[kPatternColumns];
    const int got = scanRow(&at, end, want, want, group);
    for (int i = 0; i < got; ++i)
      for (int k = 0; k < layout.keepCount; ++k)
        if (layout.keep[k] == total + i) values[k] = group[i];
    total += got;
    if (got < want || total >= fields) break;
    if (*at != ',' || scan::isSpace(static_cast<unsigned char>(at[-1]))) break;
    ++at;
  }
  *rest = at == end;
  return total;
}

// Says what a bad row holds, from its line: the first field that is no number, or else
// how many fields it has.
std::string badRowText(int row, const char* begin, const char* end, bool spaced, int expected) {
  std::string text = "row " + std::to_string(row);
  std::vector<std::string> fields = headerNames(std::string(begin, end), spaced);
  if (!fields.empty() && fields.back().empty()) fields.pop_back();  // a last comma's empty end
  std::size_t notNumber = fields.size();
  for (std::size_t i = 0; i < fields.size() && notNumber == fields.size(); ++i) {
    char* parsed = nullptr;
    std::strtof(fields[i].c_str(), &parsed);
    if (fields[i].empty() || parsed != fields[i].c_str() + fields[i].size()) notNumber = i;
  }
  const int count = static_cast<int>(fields.size());
  if (expected < kKept) {
    text += " holds " + plural(count, "value", "values") + ", fewer than three";
  } else if (notNumber < fields.size()) {
    text += ": value " + std::to_string(notNumber + 1) + " is not a number";
  } else if (count != expected) {
    text += " holds " + plural(count, "value", "values") + ", not " + std::to_string(expected);
  } else {
    text += " is not " + std::to_string(expected) + " values parted by " +
            (spaced ? "blanks" : "commas");
  }
  return text + ": " + quoted(begin, end);
}

// The first blank of [begin, end) in a run of white space without a line feed, or null.
// The batch read takes rows as fscanf does, one after the other whatever white space
// parts them; rows with no line feed between them share a line, which is a bad row here.
const char* firstSharedLine(const char* begin, const char* end) {
  const char* first = nullptr;
  for (const char blank : {' ', '\t', '\r', '\v', '\f'}) {
    const char* p = begin;
    for (;;) {
      const char* stop = first != nullptr ? first : end;
      const void* hit = std::memchr(p, blank, static_cast<std::size_t>(stop - p));
      if (hit == nullptr) break;
      const char* runStart = static_cast<const char*>(hit);
      const char* runEnd = runStart;
      while (runStart > begin && scan::isSpace(static_cast<unsigned char>(runStart[-1])))
        --runStart;
      while (runEnd < end && scan::isSpace(static_cast<unsigned char>(*runEnd))) ++runEnd;
      if (std::memchr(runStart, '\n', static_cast<std::size_t>(runEnd - runStart)) == nullptr) {
        first = static_cast<const char*>(hit);
        break;
      }
      p = runEnd;
    }
  }
  return first;
}

int commaFields(const char* begin, const char* end) {
  return 1 + static_cast<int>(std::count(begin, end, ','));
}

}  // namespace

bool parseColumnMap(const std::string& text, ColumnMap* map, std::string* error) {
  *map = ColumnMap();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t stop = text.find(',', at);
    if (stop == std::string::npos) stop = text.size();
    const std::string item = text.substr(at, stop - at);
    const std::size_t equals = item.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == item.size()) {
      *error = "--columns: '" + item + "' is not QUANTITY=COLUMN (for example x=2 or x=px)";
      return false;
    }
    const std::string quantity = item.substr(0, equals);
    int index = -1;
    for (int q = 0; q < kQuantityCount; ++q)
      if (quantity == kQuantities[q]) index = q;
    if (index < 0) {
      *error = "--columns: '" + quantity + "' is none of x, y, z, vx, vy, vz, m";
      return false;
    }
    if (!map->column[index].empty()) {
      *error = "--columns: " + quantity + " is given twice";
      return false;
    }
    map->column[index] = item.substr(equals + 1);
    at = stop + 1;
  }
  return true;
}

bool applyColumnMap(const ColumnMap& map, TableLayout* layout, std::string* error) {
  for (int q = 0; q < kQuantityCount; ++q) {
    const std::string& column = map.column[q];
    if (column.empty()) continue;
    int index = -1;
    if (column.find_first_not_of("0123456789") == std::string::npos) {
      const long number = column.size() > 7 ? kMaxColumnNumber : std::atol(column.c_str());
      if (number < 1 || number >= kMaxColumnNumber) {
        *error = "--columns: " + std::string(kQuantities[q]) + "=" + column +
                 ": columns are numbered from 1";
        return false;
      }
      index = static_cast<int>(number - 1);
      if (index >= layout->fields) {
        *error = "--columns: " + std::string(kQuantities[q]) + "=" + column +
                 ", but the rows of initial_conditions.csv hold " +
                 plural(layout->fields, "value", "values");
        return false;
      }
    } else {
      const auto found = std::find(layout->names.begin(), layout->names.end(), column);
      if (found == layout->names.end()) {
        std::string names;
        for (const std::string& name : layout->names) names += (names.empty() ? "" : ", ") + name;
        *error = "--columns: no column named '" + column + "' in initial_conditions.csv" +
                 (names.empty() ? std::string(", which has no header line")
                                : " (its header names " + names + ")");
        return false;
      }
      index = static_cast<int>(found - layout->names.begin());
      if (index >= layout->fields) {
        *error = "--columns: the column named '" + column + "' is past the " +
                 plural(layout->fields, "value", "values") + " of the rows";
        return false;
      }
    }
    layout->keep[q] = index;
  }
  return true;
}

TableLayout motionLayout(const TableLayout& layout) {
  TableLayout motion = layout;
  for (int k = 0; k < kQuantityCount - kKept; ++k) motion.keep[k] = layout.keep[kKept + k];
  motion.keepCount = kQuantityCount - kKept;
  return motion;
}

bool lineStartsWithNumber(const char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  const char* stop = p;
  while (stop < end && *stop != ',' && *stop != '\n' && !isBlank(*stop)) ++stop;
  if (stop == p) return false;
  const std::string field(p, stop);
  char* parsed = nullptr;
  std::strtof(field.c_str(), &parsed);
  return parsed == field.c_str() + field.size();
}

Preamble readPreamble(const char* begin, const char* end, bool textEnds) {
  Preamble preamble{end, 0, "", textEnds};
  std::string lastComment;
  int blanks = 0;  // blank lines since the last line with text
  const char* p = begin;
  while (p < end) {
    const char* e = lineEnd(p, end);
    if (e == end && !textEnds) {
      preamble.firstRow = p;
      preamble.complete = false;
      preamble.blankLines += blanks;
      break;
    }
    const char* q = p;
    while (q < e && scan::isSpace(static_cast<unsigned char>(*q))) ++q;
    if (q == e) {
      // A blank line: white space before the first row, as fscanf skips it. Blank lines
      // at the end of the text are no rows to a count either.
      ++blanks;
      p = e == end ? end : e + 1;
      continue;
    }
    preamble.blankLines += blanks;
    blanks = 0;
    if (*q == '#') {
      ++preamble.skippedLines;
      lastComment = trimmed(q + 1, e);
    } else if (lineStartsWithNumber(q, e)) {
      preamble.firstRow = p;
      preamble.complete = true;
      break;
    } else {
      ++preamble.skippedLines;
      preamble.headerLine = trimmed(q, e);
    }
    p = e == end ? end : e + 1;
  }
  if (preamble.headerLine.empty()) preamble.headerLine = lastComment;
  return preamble;
}

TableLayout layoutOf(const char* firstRow, const char* end, const std::string& headerLine) {
  TableLayout layout;
  const char* e = lineEnd(firstRow, end);
  if (trimmed(firstRow, e).empty()) {
    layout.fields = kPatternColumns;  // no row: the usual seven values
    return layout;
  }
  layout.spaced = std::memchr(firstRow, ',', static_cast<std::size_t>(e - firstRow)) == nullptr;
  if (layout.spaced) {
    float unused[kKept];
    const char* at = firstRow;
    layout.fields = scanSpacedRow(&at, e, layout.keep, 0, unused).fields;
  } else {
    layout.fields = commaFields(firstRow, e);
  }
  if (!headerLine.empty()) layout.names = headerNames(headerLine, layout.spaced);
  return layout;
}

void scanTableText(TableScan* s, const char** at, const char* end) {
  const TableLayout& layout = *s->layout;
  const bool usualColumns = layout.keepCount == kKept && layout.keep[0] == 0 &&
                            layout.keep[1] == 1 && layout.keep[2] == 2;
  const bool batch = !layout.spaced && usualColumns && (layout.fields == 7 || layout.fields == 3);
  const char* p = *at;
  const char* rowByRowUntil = p;  // the batch read is not used before this point
  std::string line;
  while (!s->stopped && p < end) {
    if (s->read.rows >= s->maxRows) {
      s->stopped = true;
      break;
    }
    while (p < end && scan::isSpace(static_cast<unsigned char>(*p))) ++p;
    if (p >= end) break;
    if (*p == '#') {
      ++s->read.skippedLines;
      p = nextLine(p, end);
      continue;
    }
    const char* e = lineEnd(p, end);
    if (!s->pastPreamble) {
      if (!lineStartsWithNumber(p, e)) {
        ++s->read.skippedLines;
        p = e == end ? end : e + 1;
        continue;
      }
      s->pastPreamble = true;
    }
    float* slot = s->values + layout.keepCount * static_cast<long>(s->read.rows);
    if (batch && p >= rowByRowUntil) {
      const char* batchStart = p;
      const int got = scanPlainRows(&p, end, layout.fields, s->maxRows - s->read.rows, slot);
      const char* shared = got > 0 ? firstSharedLine(batchStart, p) : nullptr;
      if (shared == nullptr) {
        s->read.rows += got;
        if (got > 0) continue;
      } else {
        // Rows up to the shared line are read again one by one, which finds the bad row.
        p = batchStart;
        rowByRowUntil = shared + 1;
      }
    }
    const char* rowStart = p;
    float v[kQuantityCount] = {};
    int numbers, fields;
    bool good;
    if (layout.spaced) {
      const SpacedRow row = scanSpacedRow(&p, end, layout.keep, layout.keepCount, v);
      numbers = row.numbers;
      fields = row.fields;
      good = numbers == fields && fields == layout.fields;
    } else {
      line.assign(p, e);
      bool rest = false;
      numbers = scanCommaLine(line, layout, v, &rest);
      fields = commaFields(p, e);
      good = rest && numbers == layout.fields && fields == layout.fields;
      p = e == end ? end : e + 1;
    }
    if (!good || layout.fields < kKept) {
      s->read.badRow = s->read.rows + 1;
      s->read.badRowText = badRowText(s->read.badRow, rowStart, e, layout.spaced, layout.fields);
      s->stopped = true;
      p = rowStart;
      break;
    }
    std::memcpy(slot, v, sizeof(float) * static_cast<std::size_t>(layout.keepCount));
    ++s->read.rows;
  }
  *at = p;
}

TableRead readTableFile(int fd, const TableLayout& layout, int maxRows, float* values) {
  // This thread's own buffer: a snapshot read in the background and the frame's own never
  // share one.
  thread_local ReadBuffer readBuffer;
  TableScan s{&layout, maxRows, values, false, false, TableRead()};
  std::size_t blockBytes = kBlockBytes;
  std::size_t tail = 0;    // unread text carried over, at `text`
  std::size_t textAt = 0;  // its offset in the file buffer
  bool ended = false;
  while (!s.stopped && !ended) {
    // The carried text is moved to end on a page boundary, where the next read goes:
    // read() into page-aligned memory costs markedly less.
    const std::size_t readAt = roundUpToPage(tail);
    char* const buffer = reserveReadBuffer(&readBuffer, readAt + blockBytes + 1, textAt + tail);
    if (buffer == nullptr) break;  // out of memory: the rows read so far are all there are
    if (tail > 0) std::memmove(buffer + readAt - tail, buffer + textAt, tail);
    char* const text = buffer + readAt - tail;
    ssize_t got;
    do {
      got = read(fd, buffer + readAt, blockBytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      ended = true;
      got = 0;
    }
    char* const textEnd = buffer + readAt + got;
    *textEnd = '\0';
    // Only whole lines are read; the last, cut one waits for the next block.
    char* stop = textEnd;
    if (!ended) {
      while (stop > text && stop[-1] != '\n') --stop;
      if (stop == text) {  // no line end yet: a line longer than the block
        tail = static_cast<std::size_t>(textEnd - text);
        textAt = static_cast<std::size_t>(text - buffer);
        blockBytes *= 2;
        continue;
      }
    }
    const char saved = *stop;
    *stop = '\0';
    const char* at = text;
    scanTableText(&s, &at, stop);
    *stop = saved;
    tail = static_cast<std::size_t>(textEnd - stop);
    textAt = static_cast<std::size_t>(stop - buffer);
  }
  close(fd);
  return s.read;
}

TableLayout readTableLayout(const char* path) {
  TableLayout usual;
  usual.fields = kPatternColumns;
  const int fd = openDataFile(path);
  if (fd < 0) return usual;
  std::string start(kLayoutBytes, '\0');
  std::size_t used = 0;
  while (used < start.size()) {
    const ssize_t got = read(fd, &start[used], start.size() - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  start.resize(used);
  const char* begin = start.c_str();
  const char* end = begin + start.size();
  const Preamble preamble = readPreamble(begin, end, used < kLayoutBytes);
  if (preamble.firstRow == end) return usual;
  return layoutOf(preamble.firstRow, end, preamble.headerLine);
}

long long countCommentLines(const char* begin, const char* end, bool* lineStart) {
  const auto startsLine = [&](const char* at) {
    while (at > begin && isBlank(at[-1])) --at;
    return at == begin ? *lineStart : at[-1] == '\n';
  };
  long long count = 0;
  for (const char* p = begin;;) {
    const void* hash = std::memchr(p, '#', static_cast<std::size_t>(end - p));
    if (hash == nullptr) break;
    p = static_cast<const char*>(hash);
    if (startsLine(p)) ++count;
    ++p;
  }
  *lineStart = startsLine(end);
  return count;
}

namespace {

// The first line feed in [p, end - 1) followed by white space, or null: where a blank
// line may begin. Sixteen bytes at a time, as rows seldom start with white space.
const char* lineFeedBeforeSpace(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i lineFeed = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i controlsLow = _mm_set1_epi8('\t' - 1);  // \t \n \v \f \r: 9 to 13
  const __m128i controlsHigh = _mm_set1_epi8('\r' + 1);
  for (; end - p >= 17; p += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i controls =
        _mm_and_si128(_mm_cmpgt_epi8(next, controlsLow), _mm_cmplt_epi8(next, controlsHigh));
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(next, space), controls);
    const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, lineFeed), white));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
#endif
  for (; end - p >= 2; ++p)
    if (*p == '\n' && scan::isSpace(static_cast<unsigned char>(p[1]))) return p;
  return nullptr;
}

}  // namespace

long long countBlankLines(const char* begin, const char* end, BlankLines* state) {
  long long count = 0;
  const char* p = begin;
  // Walks white space (line feeds included) from p, counting its line feeds as blank
  // lines; at text they count.
  const auto walk = [&] {
    for (; p < end && scan::isSpace(static_cast<unsigned char>(*p)); ++p)
      if (*p == '\n') ++state->pending;
    if (p < end) {
      count += state->pending;
      state->pending = 0;
      state->open = false;
    }
  };
  if (state->open) walk();
  while (p < end) {
    const char* at = lineFeedBeforeSpace(p, end);
    if (at == nullptr) {
      // The piece may end in a line feed, or in white space after one.
      const char* last = end;
      while (last > p && isBlank(static_cast<unsigned char>(last[-1]))) --last;
      if (last > p && last[-1] == '\n') {
        state->open = true;
        p = last;
        walk();
      }
      break;
    }
    state->open = true;
    p = at + 1;
    walk();
  }
  return count;
}

long long countTableRows(const char* path) {
  const long long rows = countRows(path);
  if (rows < 0) return rows;
  const int fd = openDataFile(path);
  if (fd < 0) return rows;
  // The header lines lie in the first block; '#' lines may come anywhere after them
  // (NumPy's footer among them).
  std::vector<char> block(kLayoutBytes + 1);
  long long skipped = 0;
  bool first = true;
  bool lineStart = true;  // only blanks since the last line feed
  BlankLines blanks;
  for (;;) {
    const ssize_t got = read(fd, block.data(), kLayoutBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const char* begin = block.data();
    const char* end = begin + got;
    block[static_cast<std::size_t>(got)] = '\0';
    const char* from = begin;
    if (first) {
      const Preamble preamble = readPreamble(begin, end, got < static_cast<ssize_t>(kLayoutBytes));
      skipped += preamble.skippedLines + preamble.blankLines;
      from = preamble.firstRow;
      lineStart = true;
      first = false;
    }
    skipped += countCommentLines(from, end, &lineStart) + countBlankLines(from, end, &blanks);
  }
  close(fd);
  return std::max(0LL, rows - skipped);
}

std::string shortFileText(const std::string& path, const TableRead& read, int expectedRows) {
  std::string text =
      path + ": " + std::to_string(read.rows) + " of " + plural(expectedRows, "row", "rows");
  if (read.badRow > 0) text += "; " + read.badRowText;
  return text;
}

std::string skippedLinesText(const std::string& path, int skippedLines) {
  if (skippedLines <= 0) return "";
  return path + ": " + plural(skippedLines, "header line", "header lines") + " skipped";
}
