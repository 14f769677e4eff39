# The download benchmark of the HTTPS client (its executable comes from the *_bench.cpp glob).
target_link_libraries(net_download_bench PRIVATE net tbtls)
