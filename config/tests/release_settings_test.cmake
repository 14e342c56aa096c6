# cmake -DSETTINGS_PROJECT=<config/tests/settings_project> -DWORK_DIR=<scratch> -P this file
#
# A release configure must stop unless every deployment value is given, the
# vendor, mod-loader and mirrored hosts included: their development defaults are
# test hosts, and a release built with them would fetch every file from one.
cmake_minimum_required(VERSION 3.25)

# NAME=value, list items separated by ","; the values reach the configure
# through an initial-cache file, where they become ";"-lists.
set(release_values
    "ZM_API_BASE_URL=https://launcher.example.org"
    "ZM_CERT_PIN=aa"
    "ZM_KEY_PINS=bb,cc,dd"
    "ZM_SIGNING_PUBLIC_KEY=ee"
    "ZM_ROOT_CERTS_FILE=/roots.pem"
    "ZM_PROJECT_DOMAIN=example.org"
    "ZM_VENDOR_DOMAINS=vendor.example,vendor-cdn.example"
    "ZM_MODLOADER_DOMAIN=loader.example"
    "ZM_MIRRORED_HOSTS=meta.vendor.example,libs.vendor.example,assets.vendor.example"
    "ZM_DEFAULT_SERVER_ADDRESS=play.example.org"
    "ZM_MS_CLIENT_ID=12345678-90ab-cdef-1234-567890abcdef"
    "ZM_PROFILE_API_BASE_URL=https://profiles.vendor.example"
    "ZM_SESSION_SERVICE_BASE_URL=https://session.vendor.example"
    "ZM_TEXTURE_HOSTS=textures.vendor.example,skins.vendor.example")

set(case_number 0)
set(failures "")

# Configures a fresh scratch build with ZM_RELEASE=ON and the given values.
function(configure_release out_result out_output)
    math(EXPR n "${case_number} + 1")
    set(case_number ${n} PARENT_SCOPE)
    set(build "${WORK_DIR}/case-${n}")
    file(REMOVE_RECURSE "${build}")
    set(init "")
    foreach(value IN LISTS ARGN)
        string(REGEX REPLACE "=.*" "" name "${value}")
        string(REGEX REPLACE "^[^=]*=" "" text "${value}")
        string(REPLACE "," ";" text "${text}")
        string(APPEND init "set(${name} \"${text}\" CACHE STRING \"\")\n")
    endforeach()
    file(WRITE "${WORK_DIR}/case-${n}.cmake" "${init}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -C "${WORK_DIR}/case-${n}.cmake" -S "${SETTINGS_PROJECT}"
            -B "${build}" -DZM_RELEASE=ON
        RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${out}${err}" PARENT_SCOPE)
endfunction()

configure_release(result output ${release_values})
if(NOT result EQUAL 0)
    list(APPEND failures "release with every value given failed:\n${output}")
elseif(NOT output MATCHES "mirrored hosts: meta.vendor.example libs.vendor.example assets.vendor.example")
    list(APPEND failures "release did not use the given mirrored hosts:\n${output}")
endif()

# Each value left out stops the configure, naming that value.
foreach(missing IN LISTS release_values)
    string(REGEX REPLACE "=.*" "" name "${missing}")
    set(values ${release_values})
    list(REMOVE_ITEM values "${missing}")
    configure_release(result output ${values})
    if(result EQUAL 0)
        list(APPEND failures "release without ${name} configured")
    elseif(NOT output MATCHES "${name} must be set for this build")
        list(APPEND failures "release without ${name} failed for another reason:\n${output}")
    endif()
endforeach()

# A test host given explicitly (or left in a cache made for development) is refused.
foreach(value "ZM_MODLOADER_DOMAIN=fabricmc.test"
        "ZM_MIRRORED_HOSTS=a.example,libraries.minecraft.test,c.example"
        "ZM_DEFAULT_SERVER_ADDRESS=play.zelmora.test")
    string(REGEX REPLACE "=.*" "" name "${value}")
    set(values ${release_values})
    list(FILTER values EXCLUDE REGEX "^${name}=")
    configure_release(result output ${values} "${value}")
    if(result EQUAL 0 OR NOT output MATCHES "${name} names a .test host")
        list(APPEND failures "release with a .test host in ${name} was not refused:\n${output}")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
    string(JOIN "\n" text ${failures})
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "release settings: ${case_number} configures checked")
