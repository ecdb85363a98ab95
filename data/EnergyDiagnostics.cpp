// Energy table: reads the energy diagnostics file at start-up into a table, and re-reads
// it for the rows a run still being written has added since.
#include "data/EnergyDiagnostics.h"

#include <cstdio>
#include <string>
#include <vector>

#include "data/RowScanner.h"
#include "data/TableRows.h"

namespace {

constexpr int kEnergyColumns = 3;

// Up to maxRows rows of the text read as people write files, three values a row into
// *values.
TableRead readTableEnergy(const char* begin, const char* end, int maxRows,
                          std::vector<float>* values) {
  const Preamble preamble = readPreamble(begin, end, true);
  const TableLayout layout = layoutOf(preamble.firstRow, end, preamble.headerLine);
  values->assign(kEnergyColumns * static_cast<std::size_t>(maxRows > 0 ? maxRows : 0), 0.0f);
  TableScan scan{&layout, maxRows, values->data(), false, false, TableRead()};
  const char* at = begin;
  scanTableText(&scan, &at, end);
  return scan.read;
}

// Stores rows [from, rows) of values in the table; returns the rows it holds then.
int storeEnergyRows(const std::vector<float>& values, int from, int rows, EnergyRow* table) {
  for (int row = from; row < rows; ++row) {
    const float* v = &values[kEnergyColumns * static_cast<std::size_t>(row)];
    table[row] = EnergyRow(v[0], v[1], v[2]);
  }
  return rows > from ? rows : from;
}

}  // namespace

EnergyRead readEnergyRows(const char* path, const char* shownPath, int iterations, EnergyRow* table,
                          bool asPeopleWrite) {
  EnergyRead read;
  const FileText file = readFileText(path);
  if (!file.opened) {
    read.message = std::string("Unable to open ") + shownPath + " \n";
    read.opened = false;
    return read;
  }
  // Reading stops once the table is full. Without a table nothing is stored, but the
  // rows are still counted so that a short file is reported all the same.
  const int tableRows = iterations + 1;
  if (asPeopleWrite) {
    std::vector<float> values;
    const TableRead rows = readTableEnergy(file.begin, file.end, tableRows, &values);
    if (table != nullptr) read.storedRows = storeEnergyRows(values, 0, rows.rows, table);
    if (rows.rows < iterations) read.message = shortFileText(shownPath, rows, tableRows) + "\n";
    read.skipped = skippedLinesText(shownPath, rows.skippedLines);
    return read;
  }
  int rowsRead = 0;
  const char* at = file.begin;
  while (rowsRead < tableRows) {
    float values[kEnergyColumns] = {0.0f, 0.0f, 0.0f};
    if (scanRow(&at, file.end, kEnergyColumns, kEnergyColumns, values) < 1) break;
    if (table != nullptr) {
      table[rowsRead] = EnergyRow(values[0], values[1], values[2]);
      read.storedRows = rowsRead + 1;
    }
    ++rowsRead;
  }
  if (rowsRead < iterations) {
    char row[16];
    std::snprintf(row, sizeof row, "%i", rowsRead + 1);
    read.message = std::string("ERROR - ") + shownPath + ": row " + row + "\n";
  }
  return read;
}

int readNewEnergyRows(const char* path, int iterations, EnergyRow* table, int storedRows,
                      bool asPeopleWrite) {
  if (table == nullptr) return storedRows;
  const FileText file = readFileText(path);
  if (!file.opened) return storedRows;
  // The writer may be half-way through its last row: keep the text up to the last
  // line feed. The copy also gives the scanner the NUL it needs after the end.
  const char* lastLineFeed = file.end;
  while (lastLineFeed > file.begin && lastLineFeed[-1] != '\n') --lastLineFeed;
  const std::string complete(file.begin, lastLineFeed);
  const int tableRows = iterations + 1;
  if (asPeopleWrite) {
    std::vector<float> values;
    const TableRead rows =
        readTableEnergy(complete.c_str(), complete.c_str() + complete.size(), tableRows, &values);
    return storeEnergyRows(values, storedRows, rows.rows, table);
  }
  const char* at = complete.c_str();
  const char* end = at + complete.size();
  for (int row = 0; row < tableRows; ++row) {
    float values[kEnergyColumns] = {0.0f, 0.0f, 0.0f};
    if (scanRow(&at, end, kEnergyColumns, kEnergyColumns, values) < 1) break;
    if (row < storedRows) continue;  // already in the table
    table[row] = EnergyRow(values[0], values[1], values[2]);
    storedRows = row + 1;
  }
  return storedRows;
}
