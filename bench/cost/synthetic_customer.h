#pragma once
// A synthetic manufacturer in a customer database, for benchmarks and tests that need realistic
// volumes of master data: plants with fixed costs and staff shared over companies, raw
// materials (plain, composed, with unit converters), stored formulas, pieces with composition
// lines (half of them by formula), volumes with main components, variants with their
// components, sales charges and piece lines, volumes packed inside other volumes, products
// with variants made of volumes, and workstations with the processes of every piece.
//
// The data is deterministic for a given size and seed, and every line can be valued: every
// formula evaluates, every measure is a number, every converter exists, and every volume inside
// a volume names the cost row its inner volume gets when the cost table is emptied and all
// volumes are calculated afresh, so a full cost run in dependency order completes without a
// failure.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tarvento::bench {

struct SyntheticSize {
    int plants = 200;  // real plants, besides the general plant 0
    int companies = 20;
    int fixedCostItemsPerPlant = 4;
    int staffPerPlant = 6;
    int everyNthPlantHasTwoLinks = 10;  // those plants get a second company link
    int rawMaterials = 1500;            // plain raw materials
    int composedRawMaterials = 500;
    int linesPerComposed = 4;
    int everyNthComposedUsesComposed = 10;  // one of its lines uses another composed one
    int formulas = 60;
    int pieces = 2000;
    int linesPerPiece = 10;
    int everyNthLineByFormula = 2;  // 2: half of the lines use a stored formula
    int volumes = 1000;
    int mainComponentsPerVolume = 5;
    int variantsPerVolume = 2;
    int componentsPerVariant = 3;
    int piecesPerVolume = 8;
    int everyNthVolumeInactive = 20;  // STATUS_PRODUTO true, skipped by the engine
    int everyNthVolumeBoughtIn = 10;  // part of the volume bought in ready-made
    int everyNthVolumeContains = 10;  // holds one or two earlier volumes
    int products = 300;
    int everyNthProductInactive = 25;     // STATUS_PRODMEST true
    int everyNthProductIndependent = 10;  // capacity independent of its volumes
    int maxVariantsPerProduct = 3;        // 0 to this many, about a third without
    int maxCommonVolumesPerProduct = 3;   // 1 to this many
    int maxVolumesPerProductVariant = 2;  // 1 to this many
    int workstations = 50;                // one per order number of the capacity matrix
    int processesPerPiece = 5;
    std::uint64_t seed = 20240601;

    // A small database with every kind of row, for tests.
    static SyntheticSize small();
};

// What was written.
struct SyntheticCounts {
    int plants = 0;  // including the general plant
    int plantLinks = 0;
    int companies = 0;
    int rawMaterials = 0;  // plain and composed
    int composedRawMaterials = 0;
    int composedLines = 0;
    int pieces = 0;
    int pieceLines = 0;
    int pieceLinesByFormula = 0;
    int volumes = 0;
    int mainComponents = 0;
    int variantComponents = 0;
    int volumePieceLines = 0;
    int volumeCostRows = 0;  // what a full run over all volumes writes into CUSTO
    int volumesInVolumes = 0;
    int products = 0;
    int productVariants = 0;
    int commonCompositions = 0;
    int variantCompositions = 0;
    int workstations = 0;
    int processes = 0;
};

// Fills a customer database that has the schema and no rows. Everything is written in one
// transaction, committed at the end.
SyntheticCounts fillSyntheticCustomer(db::Connection& connection, const SyntheticSize& size);

// The parameters of a synthetic customer database in `file`: the embedded engine and the
// character set of customer databases.
db::ConnectionParams syntheticParams(const std::filesystem::path& file);

// Creates the database file `params` names, runs the customer schema script on it and fills it.
SyntheticCounts createSyntheticCustomer(const db::ConnectionParams& params,
                                        const std::filesystem::path& schemaScript,
                                        const SyntheticSize& size,
                                        const db::CreateOptions& options = {});

// The tables a full cost calculation writes, with their keys, and each one's rows in key order
// as texts, so that two databases calculated two ways can be compared row by row.
struct CalculatedTable {
    const char* table;
    const char* key;
};
const std::vector<CalculatedTable>& calculatedTables();
std::vector<std::string> rowsOf(db::Connection& connection, const CalculatedTable& table);

}  // namespace tarvento::bench
