# cmake -DCHECK_SCRIPT=<check_includes.cmake> -DWORK_DIR=<empty dir> -P plant_includes.cmake
# Plants one forbidden include at a time in a small tree and runs the include check on it: each must fail the
# check with its line named, and the tree without them must pass.

set(tree "${WORK_DIR}/tree")
file(REMOVE_RECURSE "${tree}")
foreach(folder engine platform shop ui sales catalogue reports app)
    file(MAKE_DIRECTORY "${tree}/${folder}")
endforeach()
file(WRITE "${WORK_DIR}/widgets.txt" "QWidget\nQDialog\n")
file(WRITE "${tree}/platform/preview.h" "#pragma once\n#include <QDialog>\n")
file(WRITE "${tree}/platform/text.h" "#pragma once\n#include <QString>\n")
set(allowed
    "#include \"shop/till.h\"\n#include \"platform/text.h\"\n#include <QString>\n#include <vector>\n")

function(run_check out_result out_text)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DWIDGET_HEADERS=${WORK_DIR}/widgets.txt
            "-DENGINE_FREE=platform;app;sales;catalogue;ui;reports" -DSTAMP=${WORK_DIR}/stamp
            -P ${CHECK_SCRIPT}
        RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# Allowed lines in every folder: the check passes.
foreach(folder ui sales catalogue reports app platform)
    file(WRITE "${tree}/${folder}/good.cpp" "${allowed}")
endforeach()
file(WRITE "${tree}/shop/good.cpp" "#include \"engine/db_cursor.h\"\n#include <engine/db_query.h>\n${allowed}")
run_check(result text)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The check refused a tree with allowed includes only:\n${text}")
endif()

# file|planted line
set(cases
    "ui/a.cpp|#include \"engine/db_cursor.h\""
    "reports/a.h|#include <engine/db_cursor.h>"
    "sales/a.cpp|#include \"../engine/db_cursor.h\""
    "catalogue/a.cpp|  #  include \"./../engine/db_query.h\""
    "platform/a.cpp|#include \"../../engine/mapped_file.h\""
    "app/main.cpp|#include <engine/db_database.h>"
    "ui/a.cpp|    } catch (const dbException&) {"
    "catalogue/a.cpp|    } catch(dbException& error) {"
    "shop/a.cpp|#include \"ui/main_menu.h\""
    "shop/a.cpp|#include <sales/so_form.h>"
    "shop/a.h|#include \"../catalogue/product_form.h\""
    "shop/a.cpp|#include <QWidget>"
    "shop/a.cpp|#include <QtWidgets/QLabel>"
    "shop/a.cpp|#include \"platform/preview.h\""
    "shop/a.cpp|#include \"../platform/preview.h\""
    "shop/a.cpp|#include <platform/preview.h>")
foreach(case IN LISTS cases)
    string(FIND "${case}" "|" bar)
    string(SUBSTRING "${case}" 0 ${bar} file)
    math(EXPR from "${bar} + 1")
    string(SUBSTRING "${case}" ${from} -1 line)
    file(WRITE "${tree}/${file}" "${allowed}${line}\n")
    run_check(result text)
    file(REMOVE "${tree}/${file}")
    string(FIND "${text}" "${file}: ${line}" named)
    if(result EQUAL 0 OR named EQUAL -1)
        message(FATAL_ERROR "The check let through ${file}: ${line}\n${text}")
    endif()
endforeach()
message(STATUS "The include check caught every planted line")
