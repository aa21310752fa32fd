# The self-update module and the one generated file that says where updates come from.
#
# The generated update_site.cpp is compiled twice: as shipped (the cache values below, the roots
# bundle beside the program, the development-build rule on) and for the tests (loopback feeds
# and roots named by the test, no development-build rule). A target that links nelvora_update
# gets the test flavour when its NELVORA_UPDATE_LOOPBACK property is on; that property starts
# from the variable of the same name, which tests/CMakeLists.txt sets. The shipped program has
# no run-time switch for any of it.

find_package(CURL REQUIRED)

set(NELVORA_FEED_URL_PRIMARY "https://updates.nelvora.app/nelvora/latest.json" CACHE STRING
  "The update feed's primary address")
set(NELVORA_FEED_URL_FALLBACK "https://nelvora-updates.example.net/nelvora/latest.json" CACHE STRING
  "The update feed's fallback address")
set(NELVORA_DOWNLOAD_PAGE "https://nelvora.app/download" CACHE STRING
  "The web page from which the program can be downloaded by hand")
set(NELVORA_ROOTS_SOURCE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "The public web roots the updater's own bundle is built from")
set(NELVORA_ROOTS_FILE_NAME "nelvora-roots.pem")

define_property(TARGET PROPERTY NELVORA_UPDATE_LOOPBACK INITIALIZE_FROM_VARIABLE NELVORA_UPDATE_LOOPBACK
  BRIEF_DOCS "Link the updater's test flavour (loopback feeds, test roots)")

configure_file(${PROJECT_SOURCE_DIR}/src/update/update_site.cpp.in
  ${PROJECT_BINARY_DIR}/generated/update/update_site.cpp @ONLY)

foreach(flavour IN ITEMS shipped loopback)
  add_library(nelvora_update_site_${flavour} STATIC ${PROJECT_BINARY_DIR}/generated/update/update_site.cpp)
  target_include_directories(nelvora_update_site_${flavour} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nelvora_update_site_${flavour} PUBLIC nelvora_core nelvora_os)
endforeach()
target_compile_definitions(nelvora_update_site_loopback PRIVATE NELVORA_UPDATE_LOOPBACK)

nelvora_module(update DEPS nelvora_core nelvora_os nelvora_protocol nelvora_crypto
  CURL::libcurl OpenSSL::Crypto Threads::Threads
  "$<IF:$<BOOL:$<TARGET_PROPERTY:NELVORA_UPDATE_LOOPBACK>>,nelvora_update_site_loopback,nelvora_update_site_shipped>")

# The updater's roots bundle, next to the program that reads it.
function(nelvora_roots_beside target)
  set(bundle ${CMAKE_CURRENT_BINARY_DIR}/${NELVORA_ROOTS_FILE_NAME})
  add_custom_command(OUTPUT ${bundle}
    COMMAND ${CMAKE_COMMAND} -E copy ${NELVORA_ROOTS_SOURCE} ${bundle}
    DEPENDS ${NELVORA_ROOTS_SOURCE}
    COMMENT "Building the updater's root bundle")
  add_custom_target(${target}_roots DEPENDS ${bundle})
  add_dependencies(${target} ${target}_roots)
  set_property(TARGET ${target} PROPERTY NELVORA_ROOTS_BUNDLE ${bundle})
endfunction()
