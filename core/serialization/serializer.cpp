#include "core/serialization/serializer.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>

#include <boost/core/demangle.hpp>
#include <boost/function/function_base.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "core/garbage_collector_deferral.hpp"
#include "core/serialization/serializable_class.hpp"
#include "core/serialization/text_encoding.hpp"
#include "core/serialization/zopx.hpp"
#include "util/log.hpp"

namespace fenmoor {

namespace serialization_detail {

// The number of every object written inline, by address. The written-objects array gives the same
// numbers; this only finds them without scanning it.
//
// Addresses are grouped into 4 KiB regions, and a hash map finds a region's page, which holds one
// slot per 64 bytes. Objects allocated one after another usually lie next to each other, so their
// slots share a page and a cache line or two: looking up a new object, or one written shortly
// before, rarely misses the cache, where a hash map over single addresses misses on nearly every
// lookup once the graph outgrows the cache. Two distinct objects are never closer than
// sizeof(serializable) bytes, so they never share a slot.
class object_number_map {
public:
  // The number slot of the object: -1 until a number is stored in it.
  std::int32_t& slot(const serializable* object) {
    auto address = reinterpret_cast<std::uintptr_t>(object);
    std::uintptr_t region = address >> region_bits;
    recent_page& recent = recent_[region & (recent_count - 1)];
    if (recent.region != region) {
      auto [it, inserted] = pages_.try_emplace(region, nullptr);
      if (inserted) it->second = new_page();
      recent.region = region;
      recent.page_ptr = it->second;
    }
    return recent.page_ptr->numbers[(address >> slot_bits) & (slots_per_page - 1)];
  }

private:
  static constexpr unsigned region_bits = 12;
  static constexpr unsigned slot_bits = 6;
  static constexpr std::size_t slots_per_page = std::size_t{1} << (region_bits - slot_bits);
  static_assert(sizeof(serializable) >= (std::size_t{1} << slot_bits));

  struct page {
    std::int32_t numbers[slots_per_page];
  };
  static constexpr std::size_t pages_per_chunk = 64;

  page* new_page() {
    if (used_in_chunk_ == pages_per_chunk) {
      chunks_.push_back(std::make_unique<page[]>(pages_per_chunk));
      used_in_chunk_ = 0;
    }
    page* p = &chunks_.back()[used_in_chunk_++];
    std::fill(std::begin(p->numbers), std::end(p->numbers), -1);
    return p;
  }

  boost::unordered_flat_map<std::uintptr_t, page*> pages_;
  std::vector<std::unique_ptr<page[]>> chunks_;
  std::size_t used_in_chunk_ = pages_per_chunk;
  // The pages used last, by region: a new object and the objects its fields refer to usually lie
  // in a few regions.
  struct recent_page {
    std::uintptr_t region = ~std::uintptr_t{0};
    page* page_ptr = nullptr;
  };
  static constexpr std::size_t recent_count = 16;
  recent_page recent_[recent_count];
};

struct writer_state {
  object_number_map numbers;
  // Class ids met in this stream, by dynamic type, and the last one asked for.
  boost::unordered_flat_map<const std::type_info*, qstring> class_ids;
  const std::type_info* last_type = nullptr;
  qstring last_class_id;
};

struct reader_state {
  // Factories of the class ids met in this stream, and the one found last (objects of one class
  // tend to come in runs).
  boost::unordered_flat_map<qstring, serializable_class::factory_type> factories;
  qstring last_class_id;
  serializable_class::factory_type last_factory = nullptr;
  // The number reserved for the object whose reading factory runs now, until its reading
  // constructor has registered it; -1 otherwise.
  int pending_number = -1;
  // The object a factory last said needs no after_load (see without_after_load), and by object
  // number whether that holds.
  const serializable* without_after_load = nullptr;
  std::vector<bool> skip_after_load;
};

}  // namespace serialization_detail

// ---------------------------------------------------------------------------------------------
// serializer

serializer::serializer(std::string& output, const std::string& serialization_id, int mode)
    : output_(output), state_(std::make_unique<serialization_detail::writer_state>()) {
  if (mode == binary_mode)
    encoder_ = new serialization_detail::zopx_encoder();
  else
    encoder_ = new serialization_detail::text_encoder();
  encoder_->begin_stream();
  encoder_->write_string(qstring(serialization_id));
  encoder_->write_unsigned(format_version);
}

serializer::~serializer() = default;

const qstring& serializer::class_id_of(const serializable* object) {
  const std::type_info* type = &typeid(*object);
  serialization_detail::writer_state& state = *state_;
  // Objects of one class tend to come in runs.
  if (type == state.last_type) return state.last_class_id;
  auto it = state.class_ids.find(type);
  if (it == state.class_ids.end()) it = state.class_ids.emplace(type, get_class_id(object)).first;
  state.last_type = type;
  state.last_class_id = it->second;
  return state.last_class_id;
}

void serializer::write_object(const serializable* object) {
  serialization_detail::encoder& enc = *encoder_;
  if (!object) {
    enc.write_null();
    return;
  }
  std::int32_t& known = state_->numbers.slot(object);
  if (known >= 0) {
    enc.write_reference(known);
    return;
  }
  if (!names_by_object.empty()) {
    auto named = names_by_object.find(static_cast<const managed_object*>(object));
    if (named != names_by_object.end()) {
      // Named objects travel by name every time and take no number.
      enc.write_object_name(qstring(named->second));
      return;
    }
  }
  // The number is taken now, before the fields, so that the fields may refer to the object. The
  // array's counted pointer keeps the object, and so its address, alive until the writer is done.
  int number = static_cast<int>(written_.size());
  known = number;
  written_.emplace_back(const_cast<serializable*>(object));
  enc.begin_object(number, class_id_of(object));
  try {
    object->serialize(*this);
  } catch (...) {
    log(log_level::err, "Error occurred while serializing object %s", object->describe());
    enc.end_object();
    throw;
  }
  enc.end_object();
}

void serializer::finish() {
  encoder_->end_stream();
  encoder_->append_result(output_);
}

// ---------------------------------------------------------------------------------------------
// deserializer

deserializer::error::~error() = default;

deserializer::deserializer(const std::string& input, const qstring& expected_id,
                           const std::string& file_name)
    : state_(std::make_unique<serialization_detail::reader_state>()) {
  if (!input.empty() && input[0] == '[')
    decoder_ = new serialization_detail::text_decoder(input, file_name);
  else
    decoder_ = new serialization_detail::zopx_decoder(input, file_name);
  decoder_->read_header(expected_id);
}

deserializer::~deserializer() = default;

void deserializer::register_new_object(serializable* object) {
  // Only the object a reading factory was called for takes the reserved number; a serializable
  // member built with its own reading constructor inside it is not an object of the stream.
  int number = state_->pending_number;
  if (number < 0) return;
  state_->pending_number = -1;
  read_objects_[static_cast<std::size_t>(number)] = object;
}

void deserializer::without_after_load(const serializable* object) noexcept {
  state_->without_after_load = object;
}

gc_ptr<serializable> deserializer::read_object() {
  serialization_detail::decoder& dec = *decoder_;
  if (dec.next_is_null()) {
    dec.read_null();
    return nullptr;
  }
  if (dec.next_is_object_name()) {
    qstring name = dec.read_object_name();
    auto it = named_objects_by_name.find(name.text());
    if (it == named_objects_by_name.end()) return nullptr;
    return it->second;
  }
  if (dec.next_is_reference()) {
    int n = dec.read_reference();
    if (n < 0 || static_cast<std::size_t>(n) >= read_objects_.size())
      throw std::out_of_range("Object reference out of range: " + std::to_string(n));
    return read_objects_[static_cast<std::size_t>(n)];
  }

  int number = static_cast<int>(read_objects_.size());
  read_objects_.emplace_back();
  state_->skip_after_load.push_back(false);
  // The decoder's own, used only before the factory reads on.
  const qstring& class_id = dec.begin_object(number);

  serializable_class::factory_type factory = nullptr;
  if (class_id == state_->last_class_id && state_->last_factory) {
    factory = state_->last_factory;
  } else if (auto it = state_->factories.find(class_id); it != state_->factories.end()) {
    factory = it->second;
  } else if (registry_t* registry = serialization_registry()) {
    auto found = registry->factories_by_class_id.find(class_id.text());
    if (found != registry->factories_by_class_id.end()) {
      factory = found->second;
      state_->factories.emplace(class_id, factory);
    }
  }
  if (!factory) {
    log(log_level::err, "Invalid class id: '%s'", class_id);
    dec.fail("invalid class id");
  }
  if (class_id != state_->last_class_id) {
    state_->last_class_id = class_id;
    state_->last_factory = factory;
  }

  state_->pending_number = number;
  // The objects read stay reachable from read_objects_ until the reader is gone: no collection
  // while they are made.
  const collection_deferral no_collections;
  gc_ptr<serializable> object = factory(*this);
  state_->pending_number = -1;
  // A factory whose object did not register itself still gets its number.
  if (!read_objects_[static_cast<std::size_t>(number)]) read_objects_[static_cast<std::size_t>(number)] = object;
  // Said by this factory about this object: objects read inside it said so about themselves.
  if (object && state_->without_after_load == object.get() &&
      read_objects_[static_cast<std::size_t>(number)] == object)
    state_->skip_after_load[static_cast<std::size_t>(number)] = true;
  state_->without_after_load = nullptr;
  dec.end_object();
  return object;
}

void deserializer::fail_wrong_class(const serializable& object, const std::type_info& expected) {
  fail("Object of class '" + boost::core::demangle(typeid(object).name()) + "' where '" +
       boost::core::demangle(expected.name()) + "' was expected");
}

bool deserializer::next_field_is(const qstring& name) {
  return decoder_->next_is_field_name() && decoder_->peek_field_name() == name;
}

void deserializer::skip_optional_field(const qstring& name) {
  if (!next_field_is(name)) return;
  decoder_->read_field_name();
  skip_value();
}

void deserializer::skip_value() {
  serialization_detail::decoder& dec = *decoder_;
  while (dec.next_is_field_name()) dec.read_field_name();
  if (dec.next_is_null()) {
    dec.read_null();
  } else if (dec.next_is_object() || dec.next_is_reference() || dec.next_is_object_name()) {
    read_object();
  } else if (dec.next_is_array()) {
    dec.begin_array();
    // Every round consumes at least one item or fails, so the loop always ends.
    while (!dec.next_is_end()) skip_value();
    dec.end_array();
  } else if (dec.next_is_string()) {
    dec.read_string();
  } else if (dec.next_is_int()) {
    int value;
    read(value);
  } else if (dec.next_is_bool()) {
    dec.read_bool();
  } else if (dec.next_is_double()) {
    dec.read_double();
  } else {
    // Nothing here is a value (an end, a stray token or tag): skipping must not stand still.
    dec.fail("Unable to skip value: unrecognised item");
  }
}

void deserializer::finish() {
  decoder_->end_stream();
  for (std::size_t i = 0; i < read_objects_.size(); ++i) {
    if (state_->skip_after_load[i]) continue;
    gc_ptr<serializable> object = read_objects_[i];
    if (object) object->after_load(*this);
  }
  // By index: an action may add further actions.
  for (std::size_t i = 0; i < deferred_.size(); ++i) {
    std::function<void()> action = deferred_[i];
    if (!action) throw boost::bad_function_call();
    action();
  }
}

void deserializer::add_deferred_action(std::function<void()> action) {
  deferred_.push_back(std::move(action));
}

}  // namespace fenmoor
