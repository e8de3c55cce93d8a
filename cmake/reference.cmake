# The HTML references: kevu.h's by Doxygen from its comments, the Python package's by Sphinx from
# its docstrings, both in build/<preset>/reference. The tests build them, so that a warning fails
# them; the target kevu_reference builds the same pages for what ships (the Debian package
# libkevu-doc and the Windows zip).
find_program(KEVU_DOXYGEN doxygen REQUIRED)
set(KEVU_REFERENCE_DIR ${CMAKE_BINARY_DIR}/reference)
set(KEVU_REFERENCE_C
    ${CMAKE_COMMAND} -E env KEVU_SOURCE_DIR=${CMAKE_SOURCE_DIR} KEVU_REFERENCE_DIR=${KEVU_REFERENCE_DIR}
    KEVU_VERSION=${PROJECT_VERSION} ${KEVU_DOXYGEN} ${CMAKE_SOURCE_DIR}/docs/reference/Doxyfile)
set(KEVU_REFERENCE_PYTHON
    ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_SOURCE_DIR}/python PYTHONDONTWRITEBYTECODE=1
    KEVU_VERSION=${PROJECT_VERSION}
    /usr/bin/python3 -m sphinx -W --keep-going -q -b html -d ${KEVU_REFERENCE_DIR}/python-doctrees
    ${CMAKE_SOURCE_DIR}/docs/reference/python ${KEVU_REFERENCE_DIR}/python)
add_test(NAME reference_c COMMAND ${KEVU_REFERENCE_C})
add_test(NAME reference_python COMMAND ${KEVU_REFERENCE_PYTHON})
add_custom_target(kevu_reference COMMAND ${KEVU_REFERENCE_C} COMMAND ${KEVU_REFERENCE_PYTHON}
                  COMMENT "The HTML references of kevu.h and of the Python package" VERBATIM)
