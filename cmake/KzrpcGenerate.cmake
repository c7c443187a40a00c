# kzrpc_generate(<target> PROTOS <file>... PROTOC_OUT_DIR <dir> [EXPORT_MACRO <macro>]
#                [RECORD_DIR <dir>])
#
# Compiles each schema with CMake's protobuf_generate twice into PROTOC_OUT_DIR: protoc's C++
# generator writes "<name>.pb.h/.pb.cc" (the message classes) and the project's plugin
# (protoc-gen-kzrpc) "<name>.rpc.h/.rpc.cc" (the service unit); the sources are added to <target>.
# protobuf_generate makes the calling directory protoc's import root, so PROTOS are named relative
# to it, and each file is registered in the generated pool under that relative name
# ("clipboard.proto", "sample/sample_services.proto") and written to the same relative path.
# EXPORT_MACRO marks the message classes (their dllexport_decl); the service bases and clients are
# marked by KZRPC_EXPORT, which <target> defines if it wants them exported.
# RECORD_DIR is the folder that the units' fatal records name them in ("src/native/gen" ->
# "src/native/gen/clipboard.rpc"), given to each unit's source as KZRPC_RECORD_FILE.
# The units depend on the plugin binary, so a change to the plugin regenerates every unit. Call it
# once per target; <target> may be defined in another directory.
function(kzrpc_generate target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PROTOC_OUT_DIR;EXPORT_MACRO;RECORD_DIR" "PROTOS")
  if(NOT arg_PROTOS OR NOT arg_PROTOC_OUT_DIR)
    message(FATAL_ERROR "kzrpc_generate: PROTOS and PROTOC_OUT_DIR are required")
  endif()
  if(NOT TARGET protoc-gen-kzrpc)
    message(FATAL_ERROR "kzrpc_generate: the plugin target protoc-gen-kzrpc is not defined yet")
  endif()
  set(generate_target ${target}_kzrpc_generate)
  if(TARGET ${generate_target})
    message(FATAL_ERROR "kzrpc_generate: call it once per target (${target})")
  endif()

  set(export_args)
  if(arg_EXPORT_MACRO)
    set(export_args EXPORT_MACRO ${arg_EXPORT_MACRO})
  endif()
  # protoc writes below the output folder but does not make the folder itself.
  file(MAKE_DIRECTORY ${arg_PROTOC_OUT_DIR})
  protobuf_generate(
    LANGUAGE cpp
    PROTOS ${arg_PROTOS}
    PROTOC_OUT_DIR ${arg_PROTOC_OUT_DIR}
    ${export_args}
    OUT_VAR message_sources)
  protobuf_generate(
    LANGUAGE kzrpc
    PLUGIN protoc-gen-kzrpc=$<TARGET_FILE:protoc-gen-kzrpc>
    GENERATE_EXTENSIONS .rpc.h .rpc.cc
    PROTOS ${arg_PROTOS}
    PROTOC_OUT_DIR ${arg_PROTOC_OUT_DIR}
    OUT_VAR unit_sources)

  # One command per schema writes its .rpc.h and .rpc.cc; each command is named by its first
  # output, the header.
  foreach(unit_file ${unit_sources})
    if(unit_file MATCHES "\\.rpc\\.h$")
      add_custom_command(OUTPUT ${unit_file} APPEND DEPENDS protoc-gen-kzrpc)
    elseif(arg_RECORD_DIR)
      get_filename_component(unit_name ${unit_file} NAME_WLE)
      set_source_files_properties(${unit_file} TARGET_DIRECTORY ${target} PROPERTIES
        COMPILE_DEFINITIONS "KZRPC_RECORD_FILE=\"${arg_RECORD_DIR}/${unit_name}\"")
    endif()
  endforeach()

  # The commands belong to this directory; a target of their own lets <target> be defined in another.
  add_custom_target(${generate_target} DEPENDS ${message_sources} ${unit_sources})
  add_dependencies(${target} ${generate_target})
  target_sources(${target} PRIVATE ${message_sources} ${unit_sources})
endfunction()
