#pragma once

#include "engine/db_field_descriptor.h"
#include "engine/db_table_descriptor.h"
#include "engine/db_types.h"

// The product as our engine stores it in the benches: the same fields as the other backends' tables, a T-tree on
// code and a hash index on barcode.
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
