# Tests of the relay connection (against a real TLS WebSocket relay on 127.0.0.1) and of the local
# echo server. Both run threads, so they also run under ThreadSanitizer.
tb_test(net_relay_connection_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_connection_test.cpp
        LIBS net tbrelay hostsim LABELS threads)
add_dependencies(tb_threaded_tests net_relay_connection_test)

tb_test(net_echo_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/echo_server_test.cpp
        LIBS net LABELS threads)
add_dependencies(tb_threaded_tests net_echo_server_test)
