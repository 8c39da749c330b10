#pragma once
// Packages: named baskets of lines kept by product code, unit price and quantity (not by reference), so that a
// package outlives changes to its products and is matched to them again by code when it is loaded. The rules over
// plain data, and the package records' reads and writes in the calling thread's transaction (the caller commits).
// Codes and names are Big5, as stored. User-interface thread; the database open for the record functions.

#include "engine/db_reference.h"
#include "shop/records.h"
#include "shop/sale_basket.h"

#include <string>
#include <vector>

// One line of a package.
struct PackageLine
{
    std::string code;
    real4 price = 0;
    real4 quantity = 0;
};

// The basket's lines as a package keeps them, in order: the code, the quantity as the grid shows it, and the unit
// price that gives the amount as shown at that quantity (amount as shown ÷ quantity as shown, in 8 bytes, narrowed
// once). A line whose quantity shows "0" has no unit price and is left out.
std::vector<PackageLine> packageLines(const SaleBasket& basket);

// What the package picker shows of a package: the sum of its quantities and of quantity × price.
struct PackageTotals
{
    real8 quantity = 0;
    real8 amount = 0;
};
PackageTotals packageTotals(const std::vector<PackageLine>& lines);

// Whether a package of that name exists; the name is bound as a parameter.
bool packageNamed(const std::string& name);

// Stores the package and its lines; returns it.
dbReference<Package> insertPackage(const std::string& name, const std::vector<PackageLine>& lines);

// The package's lines in its order; an item removed since is left out.
std::vector<PackageLine> storedPackageLines(const Package& package);

// Removes the package and its items when it is still the package of that name: the engine gives a freed id to the
// next new record, so one removed since, or another that took its id, is left alone (false).
bool removePackage(dbReference<Package> package, const std::string& name);
