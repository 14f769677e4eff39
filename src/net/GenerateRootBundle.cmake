# Writes the built-in root bundle as C++ source: one block per authority, each a "# Name" comment
# line followed by the certificate's PEM text. Run with -DMOZILLA_DIR=... -DCA_FILE=... -DOUT=...
# Mozilla's per-authority files name the authority in their file name; when they are missing, the
# joined system file is split instead and each block is named after its position.
set(blocks "")
set(count 0)

function(tb_pem_blocks text out)
  string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[^-]+-----END CERTIFICATE-----" found "${text}")
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB files ${MOZILLA_DIR}/*.crt)
list(SORT files)
if(files)
  foreach(f ${files})
    get_filename_component(name "${f}" NAME_WE)
    string(REPLACE "_" " " name "${name}")
    file(READ "${f}" text)
    tb_pem_blocks("${text}" pems)
    foreach(pem ${pems})
      string(APPEND blocks "    R\"PEM(# ${name}\n${pem}\n)PEM\",\n")
      math(EXPR count "${count} + 1")
    endforeach()
  endforeach()
else()
  file(READ "${CA_FILE}" text)
  tb_pem_blocks("${text}" pems)
  foreach(pem ${pems})
    math(EXPR count "${count} + 1")
    string(APPEND blocks "    R\"PEM(# System root ${count}\n${pem}\n)PEM\",\n")
  endforeach()
endif()
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificate found in ${MOZILLA_DIR} or ${CA_FILE}")
endif()

file(WRITE "${OUT}.tmp" "// Generated at build time from the system's Mozilla root set; not edited by hand.
#include \"net/RootCertificates.hpp\"

namespace detail {

const char* const kRootBundleBlocks[] = {
${blocks}};
const std::size_t kRootBundleBlockCount = ${count};

}  // namespace detail
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
