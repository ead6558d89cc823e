// The C interface's per-thread return buffers. A text returned from one of them stays valid
// until the next export on the same thread that writes the same buffer, or until the thread
// ends; other threads and other buffers never disturb it.
#pragma once

#include <string>

namespace tir::api {

struct ThreadBuffers {
  std::string language_return_value;  // tir_api_language_longname
  std::string debug_buffer;           // the internal result JSON; emptied by the profiling report
  std::string tl_document_id;         // tir_api_get_result_id_buffer
  std::string engine_info_data;       // tir_api_engine_info
  std::string tl_languages;           // tir_api_engine_languages
  std::string filter_info_data;       // tir_api_filter_info
  std::string pipline_data;           // tir_api_expand_pipeline
};

// This thread's buffers, all made empty together on first use.
ThreadBuffers& thread_buffers();

}  // namespace tir::api
