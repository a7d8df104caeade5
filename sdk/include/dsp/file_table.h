// Tables that every instance of a module computes identically live once per plug-in file:
// built by the first instance that asks, then only read. A header each plug-in file
// compiles in, so each file has its own copy (plug-in files share nothing).
#pragma once

namespace dsp {

// The filled table of type Table (default-constructible, with fill()) in this plug-in file.
template <class Table>
const Table& fileTable()
{
    struct Filled : Table {
        Filled() { this->fill(); }
    };
    static const Filled table;
    return table;
}

// An all-zero Table: what an instance reads before it has taken the filled one.
template <class Table>
const Table& zeroTable()
{
    // Not const, so it lies in zero-filled memory rather than in the file's read-only data.
    static Table zeros{};
    return zeros;
}

}  // namespace dsp
