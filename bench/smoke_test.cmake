# cmake -DBENCH=<engine_bench> -P smoke_test.cmake
# Passes when the benchmark, run tiny, exits 0 and prints the whole table (the checks inside it fail the exit
# status on any wrong result).
execute_process(
    COMMAND ${BENCH} --records 2000 --lookups 2000 --scans 2 --commits 20
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "engine_bench exited with ${result}")
endif()
foreach(expected "workload +ours +SQLite +LMDB +ours/SQLite +ours/LMDB" "load 2000 records" "2000 lookups by barcode"
        "2 range scans of 2000 by code" "full scan" "20 durable one-sale commits" "peak memory \\(MB\\)"
        "written to storage per commit" "reopen the loaded store" "open and close a small store")
    if(NOT output MATCHES "${expected}")
        message(FATAL_ERROR "the table lacks a line matching '${expected}'")
    endif()
endforeach()
if(output MATCHES "not built yet")
    message(FATAL_ERROR "a backend was not run")
endif()
