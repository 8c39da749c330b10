# cmake -DSOURCE_DIR=<root> -DWIDGET_HEADERS=<file> -DENGINE_FREE=<folders> -DSTAMP=<file> -P check_includes.cmake
# The floors of the house: only shop/ includes the engine among the product's folders (nor do the others catch its
# types by name), and shop/ includes no widget. Fails with every offending line named. A folder is caught however
# the line spells it: "engine/x.h", <engine/x.h> or "../engine/x.h".

file(STRINGS "${WIDGET_HEADERS}" qt_widget_headers)
set(problems "")

function(lines_including file regex out)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    set(hits "")
    foreach(line IN LISTS lines)
        if(line MATCHES "${regex}")
            list(APPEND hits "${line}")
        endif()
    endforeach()
    set(${out} "${hits}" PARENT_SCOPE)
endfunction()

# The start of an include path naming a project folder, in any of the spellings the compiler would accept.
set(path_start "[<\"](\\.\\.?/)*")

# Headers of our platform layer that bring widgets in: a shop/ file may not include them either.
set(widget_regex "#[ \t]*include[ \t]*<(QtWidgets/[^>]+|${qt_widget_headers})>")
string(REPLACE ";" "|" widget_regex "${widget_regex}")
file(GLOB platform_headers "${SOURCE_DIR}/platform/*.h")
set(platform_widget_headers "")
foreach(header IN LISTS platform_headers)
    lines_including("${header}" "${widget_regex}" hits)
    if(hits)
        get_filename_component(name "${header}" NAME)
        list(APPEND platform_widget_headers "platform/${name}")
    endif()
endforeach()
string(REPLACE "." "\\." platform_widget_regex "${platform_widget_headers}")
string(REPLACE ";" "|" platform_widget_regex "${platform_widget_regex}")

foreach(folder IN LISTS ENGINE_FREE)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        lines_including("${file}" "${path_start}engine/" hits)
        foreach(hit IN LISTS hits)
            file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
            string(APPEND problems "  ${rel}: ${hit} (only shop/ includes the engine)\n")
        endforeach()
    endforeach()
endforeach()

# Nor does one of them catch an engine type by name: shop says what an engine error is (isEngineError, isLeftWait).
foreach(folder IN LISTS ENGINE_FREE)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    foreach(file IN LISTS files)
        file(STRINGS "${file}" hits REGEX "catch[ \t]*\\([ \t]*(const[ \t]+)?(::)?db[A-Z]")
        foreach(hit IN LISTS hits)
            file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
            string(APPEND problems "  ${rel}: ${hit} (only shop/ names the engine's types)\n")
        endforeach()
    endforeach()
endforeach()

file(GLOB_RECURSE shop_files "${SOURCE_DIR}/shop/*.h" "${SOURCE_DIR}/shop/*.cpp")
set(upward "${path_start}(ui|sales|catalogue|reports|app)/")
if(platform_widget_regex)
    set(upward "${upward}|${path_start}(${platform_widget_regex})[\">]")
endif()
foreach(file IN LISTS shop_files)
    lines_including("${file}" "${widget_regex}|${upward}" hits)
    foreach(hit IN LISTS hits)
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        string(APPEND problems "  ${rel}: ${hit} (shop/ includes no widget and no window folder)\n")
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Includes across the floors:\n${problems}")
endif()
file(TOUCH "${STAMP}")
