/*
 * Registers EngineProduct's table descriptor with the engine through DB_REGISTER.
 */
#include "bench/engine_product.h"

DB_REGISTER(EngineProduct);
