# The includes of every folder, the circles between units and the layers'
# links, against the table in docs/layers.txt.
add_test(NAME layers COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_layers.py ${CMAKE_SOURCE_DIR})
