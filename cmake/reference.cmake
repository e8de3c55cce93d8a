# The HTML references, built by the tests so that a warning fails them: kevu.h's by Doxygen from
# its comments, the Python package's by Sphinx from its docstrings, both in build/<preset>/reference.
find_program(KEVU_DOXYGEN doxygen REQUIRED)
set(KEVU_REFERENCE_DIR ${CMAKE_BINARY_DIR}/reference)
add_test(NAME reference_c
         COMMAND ${CMAKE_COMMAND} -E env KEVU_SOURCE_DIR=${CMAKE_SOURCE_DIR} KEVU_REFERENCE_DIR=${KEVU_REFERENCE_DIR}
                 KEVU_VERSION=${PROJECT_VERSION} ${KEVU_DOXYGEN} ${CMAKE_SOURCE_DIR}/docs/reference/Doxyfile)
add_test(NAME reference_python
         COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${CMAKE_SOURCE_DIR}/python PYTHONDONTWRITEBYTECODE=1
                 KEVU_VERSION=${PROJECT_VERSION}
                 /usr/bin/python3 -m sphinx -W --keep-going -q -b html -d ${KEVU_REFERENCE_DIR}/python-doctrees
                 ${CMAKE_SOURCE_DIR}/docs/reference/python ${KEVU_REFERENCE_DIR}/python)
