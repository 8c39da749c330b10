#include "bench/engine_backend.h"

#include "engine/db_field_descriptor.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_types.h"

#include <stdexcept>

namespace {

// The product as our engine stores it: the same fields as the other backends' tables.
struct EngineProduct
{
    const char* code;
    const char* barcode;
    const char* name;
    real4 salePrice;
    real4 cost;
    real8 stock;

    static dbFieldDescriptor* describeComponents()
    {
        return &(DB_KEY(EngineProduct, code, dbFieldDescriptor::treeIndexed),
                 DB_KEY(EngineProduct, barcode, dbFieldDescriptor::hashIndexed), DB_FIELD(EngineProduct, name),
                 DB_FIELD(EngineProduct, salePrice), DB_FIELD(EngineProduct, cost), DB_FIELD(EngineProduct, stock));
    }
    static dbTableDescriptor descriptor;
};

[[noreturn]] void notBuilt()
{
    throw std::logic_error("ours: not built yet");
}

} // namespace

DB_REGISTER(EngineProduct);

void EngineBackend::open(const std::string&)
{
    notBuilt();
}

void EngineBackend::close()
{
    notBuilt();
}

void EngineBackend::beginLoad()
{
    notBuilt();
}

void EngineBackend::loadBatch(std::span<const ProductRow>)
{
    notBuilt();
}

void EngineBackend::commitLoad()
{
    notBuilt();
}

Tally EngineBackend::lookup(std::span<const BarcodeKey>)
{
    notBuilt();
}

Tally EngineBackend::scan(std::span<const CodeRange>)
{
    notBuilt();
}

Tally EngineBackend::conditionScan(const ProductCondition&)
{
    notBuilt();
}

Tally EngineBackend::sell(std::span<const BarcodeKey>)
{
    notBuilt();
}
