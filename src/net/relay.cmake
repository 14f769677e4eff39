# The relay connection and the local echo server; part of the `net` target, so they share its
# single compilation of Asio and Beast.
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS system thread)
target_sources(net PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/krv_websocket.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Server.cpp)
target_link_libraries(net PUBLIC models)
