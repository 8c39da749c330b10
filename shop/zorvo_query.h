#pragma once

// What the windows need of the engine's conditions: compiled queries with bound parameters, the quoting of a
// text that goes into a condition as a literal, and the engine's exception. Texts from people are bound or
// quoted, never pasted.
#include "engine/db_exception.h"
#include "engine/db_query.h"
#include "engine/db_quote.h"
