/*
 * Carries calls from the engine to plug-ins. A call's uri is split into plug-in, module and
 * function, the engine is asked for the plug-in, the chosen operation runs, its answer is copied
 * and given back for freeing, and a reported error is then raised as a C++ exception. The current
 * match is kept per thread, so it must be set on the thread that makes the call. Releasing a
 * document first forgets this thread's match in it and then tells the loaded plug-ins.
 */
#include "plugins/plugin_calls.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "document/blackboard.h"
#include "document/engine_interface.h"
#include "foundation/exception.h"
#include "foundation/json_throw_exception.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "plugins/plugin_collection.h"
#include "plugins/plugin_loader.h"

namespace tir::plugins {

namespace {

constexpr const char* kTag = "[PLUGIN]:";

// The record's message, bounded by its size even when the plug-in left no terminator.
std::string message_of(const tir_exception& error) {
  const char* end = error.message;
  const char* const limit = error.message + sizeof(error.message);
  while (end != limit && *end != '\0') ++end;
  return std::string(error.message, end);
}

// The plug-in, module and function that a call's uri names; none, reported, for another form.
std::vector<std::string> call_uri_pieces(const std::string& uri) {
  // Exactly three pieces must remain: "::python::vexlan.plugin::warmup" gives "python",
  // "vexlan.plugin" and "warmup". The cut is made at single colons, so a name that holds one would
  // change the count and the call would be refused.
  std::vector<std::string> pieces = string::split_vector(uri, ":", true);
  if (pieces.size() == 3) return pieces;
  wlog::log_general(wlog::error, [&](std::ostream& out) {
    out << kTag << "Uri name does not match the plugin format call ::(.+)::(.+)::(.+) '" << uri
        << "'";
  });
  return {};
}

// The plug-in's answer as our own string; the plug-in's copy goes back to the plug-in.
std::string take_answer(vexlan::plugins::API& plugin, const char* answer) {
  // No answer becomes an empty string, and nothing is freed.
  if (answer == nullptr) return std::string();
  std::string result = answer;
  plugin.free_string(const_cast<char*>(answer));
  return result;
}

// The release walk shared by the document and the engine paths. Another thread may be loading
// a first plug-in into the same collection, so the entries are taken under the lock that
// guards loading and called without it.
void release_all(const EngineInterface& engine) {
  PluginCollection* collection = engine.get_plugins();
  if (collection == nullptr) return;
  // Holding shared pointers keeps each plug-in alive after the lock is dropped, even if the
  // collection changes meanwhile.
  std::vector<std::shared_ptr<vexlan::plugins::API>> targets;
  {
    std::lock_guard<std::mutex> lock(global_plugin_mutex);
    targets.reserve(collection->size());
    for (const auto& [name, plugin] : *collection) {
      // The entry named "python" gets no release call, and empty entries are passed over.
      if (name != "python" && plugin) targets.push_back(plugin);
    }
  }
  for (const auto& plugin : targets) {
    tir_exception error{};
    plugin->release_document(&error);
    raise_plugin_error(error);
  }
}

}  // namespace

// Callers zero the record before the call. Type 0 has no case, so a plug-in that reports nothing
// ends in the default branch and no exception is raised; the same goes for type numbers not
// listed.
void raise_plugin_error(const tir_exception& error) {
  switch (static_cast<std::uint32_t>(error.type)) {
    case 1: {
      throw Exception(message_of(error));
    }
    case 2:
    case 3:
      throw std::runtime_error(message_of(error));
    case 4:
      throw std::logic_error(message_of(error));
    case 5: {
      throw JSONThrowException(message_of(error));
    }
    default:
      return;
  }
}

void contain_plugin_exceptions(const std::string& plugin, const char* name,
                               const std::function<void()>& operation) {
  // The text is copied out because what() belongs to the exception object, which ends with its
  // handler. Whatever type the plug-in threw, the caller sees an Exception.
  std::string message;
  try {
    operation();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Plugin threw an exception that is not a std::exception from " + std::string(name) +
              " [" + plugin + "]";
  }
  // The plug-in's object is gone now, while its library is still loaded.
  throw Exception(message);
}

std::string call_function_context(const EngineInterface* engine, OperationSelector operation,
                                  const std::string& uri,
                                  const std::vector<vexlan::plugins::DataObject>& arguments) {
  // Uses the match last set on this thread. Callers outside a match pass a record of their own to
  // call_function_record instead.
  const runtime::Context& current = get_match_context();
  return call_function_record(
      engine, std::move(operation), uri, arguments,
      {current.blackboard, current.sentence, current.capture, current.concept});
}

std::string call_function_record(const EngineInterface* engine, OperationSelector operation,
                                 const std::string& uri,
                                 const std::vector<vexlan::plugins::DataObject>& arguments,
                                 const vexlan::plugins::PluginContext& record) {
  wlog::log_general(wlog::debug,
                    [&](std::ostream& out) { out << kTag << "call_function " << uri; });
  const std::vector<std::string> pieces = call_uri_pieces(uri);
  // A malformed uri, a null engine and an unknown plug-in all return an empty string, which the
  // caller cannot tell from an empty answer.
  if (pieces.empty()) return std::string();
  if (engine == nullptr) return std::string();
  const std::shared_ptr<vexlan::plugins::API> plugin = engine->get_plugin(pieces[0]);
  if (!plugin) {
    wlog::log_general(wlog::error, [&](std::ostream& out) {
      out << "Error cannot find plugin:" << pieces[0] << " from annotation " << uri;
    });
    return std::string();
  }
  wlog::log_general(wlog::debug,
                    [&](std::ostream& out) { out << kTag << "before set_plugin_context " << uri; });
  // The plug-in is given the address of the record, so this comes before the operation, and the
  // record must live until the call returns.
  plugin->set_context(&record);
  wlog::log_general(wlog::debug,
                    [&](std::ostream& out) { out << kTag << "afther set_plugin_context " << uri; });

  tir_exception error{};
  const char* answer = operation(*plugin, pieces[1].c_str(), pieces[2].c_str(), arguments, &error);
  // Noted before the answer is taken, because null and empty text both become an empty result and
  // the log line tells them apart.
  const bool answered = answer != nullptr;
  // The answer is taken before the error is raised; otherwise an answer that came with an error
  // would never be given back to the plug-in.
  const std::string result = take_answer(*plugin, answer);
  wlog::log_general(wlog::debug, [&](std::ostream& out) {
    out << kTag << "[RETURN]";
    if (answered) {
      out << "[" << result << "]";
    } else {
      out << "NULLPTR";
    }
  });
  raise_plugin_error(error);
  return result;
}

std::string trigger(Blackboard& blackboard, const std::string& function,
                    const std::vector<vexlan::plugins::DataObject>& arguments) {
  if (!blackboard.allow_plugins()) return std::string();
  return call_function_context(blackboard.engine(), &vexlan::plugins::API::trigger, function,
                               arguments);
}

runtime::Context& get_match_context() {
  // Each thread gets its own context on first use. It is returned by reference, so setting and
  // clearing it act on the same object.
  thread_local runtime::Context context;
  return context;
}

void set_match_context(const runtime::Context& context) {
  runtime::Context& current = get_match_context();
  current.blackboard = context.blackboard;
  current.name = context.name;
  current.sentence = context.sentence;
  current.concept = context.concept;
  current.capture = context.capture;
}

void set_plugin_context(vexlan::plugins::API& plugin) {
  const runtime::Context& current = get_match_context();
  const vexlan::plugins::PluginContext record{current.blackboard, current.sentence, current.capture,
                                              current.concept};
  plugin.set_context(&record);
}

void release_document(Blackboard& blackboard) {
  // A plug-in must never be handed a match in a document that is gone.
  runtime::Context& current = get_match_context();
  // Matches are compared by document address, and only this thread's context is cleared; one that
  // belongs to another document stays.
  if (current.blackboard == &blackboard) current = runtime::Context();
  // The copied pointer keeps the engine alive while its plug-ins are being released.
  const std::shared_ptr<EngineInterface> engine = blackboard.shared_engine;
  if (!engine) return;
  release_all(*engine);
}

// There is no document here, so the thread's match is left as it is.
void release_document(const EngineInterface* engine) {
  if (engine != nullptr) release_all(*engine);
}

// Unlike call_function_record, this sets no context on the plug-in, so it suits calls that need no
// document, and it returns an empty string for an unknown plug-in without logging it.
std::string call(const EngineInterface* engine, const std::string& uri,
                 const std::vector<vexlan::plugins::DataObject>& arguments) {
  wlog::log_general(wlog::debug, [&](std::ostream& out) { out << "call " << uri; });
  const std::vector<std::string> pieces = call_uri_pieces(uri);
  if (pieces.empty()) return std::string();
  if (engine == nullptr) return std::string();
  const std::shared_ptr<vexlan::plugins::API> plugin = engine->get_plugin(pieces[0]);
  if (!plugin) return std::string();
  tir_exception error{};
  const std::string result =
      take_answer(*plugin, plugin->call(pieces[1].c_str(), pieces[2].c_str(), arguments, &error));
  raise_plugin_error(error);
  return result;
}

std::string call(const EngineInterface* engine, const std::string& uri) {
  return call(engine, uri, {});
}

}  // namespace tir::plugins

namespace tir {

void warm_up_plugin(EngineInterface* engine) {
  // The answer is dropped. Without an engine or a python plug-in nothing happens, but an error the
  // plug-in reports is still raised to the caller.
  plugins::call(engine, "::python::vexlan.plugin::warmup");
}

}  // namespace tir
