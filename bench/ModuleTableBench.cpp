// The cost of every module type alone, in one table: eight copies of the type in the test-signal rig
// (every input fed from the rig output of its kind, 1 or 16 held notes, 48 kHz), the rig's own cost
// subtracted, as ns per module per frame. After the runs the table lists the types from the dearest
// at 16 channels down, so that the next heavy module is found by reading it.
#include "ModuleBenchSupport.h"
#include "engine/RackEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr std::array<int, 2> channelCounts { 1, 16 };

struct Row
{
    std::string name;
    std::array<double, channelCounts.size()> nanoseconds {};
    bool measured = false;
};

// The console output as usual, and each run's cost in its type's row.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    TableReporter() : ConsoleReporter(OO_Tabular) {}

    // Registered benchmark name -> (row, column).
    std::map<std::string, std::pair<std::size_t, std::size_t>> cells;
    std::vector<Row> rows;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            const auto cell = cells.find(run.run_name.function_name);
            const auto counter = run.counters.find("ns_per_module_sample");
            if (run.run_type == Run::RT_Iteration && cell != cells.end() && counter != run.counters.end())
            {
                Row& row = rows[cell->second.first];
                row.nanoseconds[cell->second.second] = counter->second.value;
                row.measured = true;
            }
        }
    }

    void printTable() const
    {
        std::vector<Row> sorted = rows;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Row& a, const Row& b) { return a.nanoseconds.back() > b.nanoseconds.back(); });
        std::printf("\n%-24s %14s %14s\n", "type (ns per frame)", "1 channel", "16 channels");
        for (const Row& row : sorted)
            if (row.measured)
                std::printf("%-24s %14.1f %14.1f\n", row.name.c_str(), row.nanoseconds[0], row.nanoseconds[1]);
    }
};

void registerTypes(TableReporter& table)
{
    for (const ModuleSpec& spec : moduleCatalog())
    {
        table.rows.push_back(Row { std::string(spec.name), {} });
        for (std::size_t column = 0; column < channelCounts.size(); ++column)
        {
            const int channels = channelCounts[column];
            const std::string name = std::string(spec.id) + "/" + std::to_string(channels) + "ch";
            const ModuleType type = spec.type;
            benchmark::RegisterBenchmark(name.c_str(), [type, channels](benchmark::State& state) {
                bench::timeModuleSample(state, type, channels, bench::buildFromRig);
            })->MinTime(0.05);
            table.cells[name] = { table.rows.size() - 1, column };
        }
    }
}

} // namespace
} // namespace kelto::morva

int main(int argc, char** argv)
{
    kelto::morva::TableReporter table;
    kelto::morva::registerTypes(table);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&table);
    table.printTable();
    benchmark::Shutdown();
    return 0;
}
