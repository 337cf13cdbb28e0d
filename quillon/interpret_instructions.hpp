// The cases of execution_context::interpret for the instructions themselves: a part of that
// function's body, included once into its dispatch switch (see interpret.cpp), not a header.

      // Two numbers are computed in place by the value rules; anything else goes to the value
      // operator out of the loop, or to the left instance's script operator method. Int division
      // floors and the remainder takes the divisor's sign (computed with wrapping, so that -1 under
      // the smallest int gives 0); the divisors that fail are left to the value operator, which
      // raises the error.
      QUILLON_CASE(add) {
        if (two_numbers_in_place(std::integral_constant<op, op::add>())) QUILLON_NEXT;
        QUILLON_SYNC();
        // A string joined with a string or an int, as the value operator joins them, without its
        // general way: names and keys built by scripts.
        if (joinable_left()) {
          join_on_stack(*stack);
          break;
        }
        if (self->arith_on_stack(*stack, base, op::add)) break;
        goto script_operator;
      }
#define QUILLON_ARITH(name)                                                     \
  QUILLON_CASE(name) {                                                          \
    if (two_numbers_in_place(std::integral_constant<op, op::name>())) QUILLON_NEXT; \
    QUILLON_SYNC();                                                             \
    if (self->arith_on_stack(*stack, base, op::name)) break;                    \
    goto script_operator;                                                       \
  }
      QUILLON_ARITH(subtract)
      QUILLON_ARITH(multiply)
      QUILLON_ARITH(divide)
      QUILLON_ARITH(mod)
#undef QUILLON_ARITH

      // The bit operators and shifts: two ints in place by the value operators' rules (a shift's
      // count taken modulo 32, >> arithmetic); anything else by those operators.
#define QUILLON_BITS(name, assign)                                              \
  QUILLON_CASE(name) {                                                          \
    if (two_numbers_in_place(std::integral_constant<op, op::name>())) QUILLON_NEXT; \
    QUILLON_SYNC();                                                             \
    const value b = pop_();                                                     \
    top_() assign b;                                                            \
    break;                                                                      \
  }
      QUILLON_BITS(bit_or, |=)
      QUILLON_BITS(bit_and, &=)
      QUILLON_BITS(bit_xor, ^=)
      QUILLON_BITS(left_shift, <<=)
      QUILLON_BITS(right_shift, >>=)
#undef QUILLON_BITS

#define QUILLON_COMPARISON(name)                          \
  QUILLON_CASE(name) {                                    \
    if (const std::size_t n = stack->size(); n >= base + 2) { \
      if (const int outcome = number_compare<op::name>((*stack)[n - 2], (*stack)[n - 1]); outcome >= 0) { \
        bool_result(outcome != 0);                        \
        QUILLON_NEXT;                                     \
      }                                                   \
    }                                                     \
    QUILLON_SYNC();                                       \
    /* An order asked of an instance goes to its method at once; == and != test identity first. */ \
    if (const std::size_t n = stack->size(); op::name != op::eq && op::name != op::ne && n >= base + 2 && \
                                             asks_script_instance<op::name>((*stack)[n - 2], (*stack)[n - 1])) \
      goto script_comparison;                             \
    if (self->compare_on_stack(*stack, base, op::name)) break; \
    goto script_comparison;                               \
  }
      QUILLON_FUSED_CMP(QUILLON_COMPARISON)
#undef QUILLON_COMPARISON

      QUILLON_CASE(negate) {
        QUILLON_SYNC();
        value r = -top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(invert) {
        QUILLON_SYNC();
        value r = ~top_();
        top_() = std::move(r);
        break;
      }
      QUILLON_CASE(bool_not) {
        // A bool, int or double on top becomes its negated truth in place: it holds nothing to
        // release.
        if (stack->size() > base) [[likely]] {
          value& v = stack->back();
          if (v.is_bool() || v.is_int() || v.is_double()) {
            v.set_plain_bool(!v);
            QUILLON_NEXT;
          }
        }
        QUILLON_SYNC();
        const bool r = !top_();
        top_() = value(r);
        break;
      }
      QUILLON_CASE(incr) QUILLON_SYNC(); ++top_(); break;
      QUILLON_CASE(decr) QUILLON_SYNC(); --top_(); break;

      QUILLON_CASE(call) {
        // The three operand bytes; near the end of the code read with the readers' edge rules.
        if (ip >= 0 && ip + 3 <= size && bytes[ip] < cur->identifiers().size()) [[likely]] {
          call_name = &cur->identifiers()[bytes[ip]];
          call_counts[0] = bytes[ip + 1];
          call_counts[1] = bytes[ip + 2];
          ip += 3;
        } else {
          call_name = &read_identifier();
          call_counts[0] = read_count();
          call_counts[1] = read_count();
        }
        QUILLON_SYNC();
        check_call_operands(call_counts[0], call_counts[1], stack->size() - base);
      call_checked:
        // Direct forms of the most frequent calls: script functions and methods called with
        // positional arguments, builtins that need no context, and the built-in containers' own
        // methods. They do what the general path does without building an argument list or going
        // through call_method. Only for plain calls (no keywords, no spreads), and not while
        // tracing, whose log lines the general path writes.
        if (call_counts[1] != 0 || (call_counts[0] & 0x80) != 0 || self->debug_flag) goto call_general;
        {
          const std::size_t positional = call_counts[0], n = stack->size();
          object* const target = (*stack)[n - 1 - positional].object_pointer_inline();
          // Addresses compared, as in context_of: a miss only takes the general path.
          const std::type_info* const type = target ? &typeid(*target) : nullptr;
          const int id = call_name->id();
          if (type == &typeid(function) && id == pn::op_call) {
            // A script function, in a light frame or a callee context. An invalid argument or
            // default takes the general path, which fails the way binding fails.
            const function& f = static_cast<const function&>(*target);
            if (bindable(f, positional, n)) {
              if (follow && f.body()) {
                enter_light_frame(f, positional, n);
                QUILLON_NEXT;
              }
              bound_callee = &f;
              goto call_in_context;
            }
          } else if (type == &typeid(class_instance)) {
            // A script method of a plain instance: what call_bound_method does (the function
            // called with the instance before the arguments) in a light frame.
            const class_object* const cls = static_cast<const class_instance&>(*target).get_class().get();
            // The receiver stands for the instance in the test: both are the instance.
            if (const function* const f = follow && cls ? site_method(*cur, *call_name, *cls) : nullptr;
                f && f->body() && bindable(*f, positional + 1, n)) {
              QUILLON_ENTER_METHOD(*f, positional, n);
              QUILLON_NEXT;
            }
          } else if (type == &typeid(native_function) && id == pn::op_call &&
                     static_cast<const native_function&>(*target).ignores_context()) {
            goto call_builtin;
          } else if (type == &typeid(list_object) || type == &typeid(dict_object)) {
            if (call_container_method(*self, *stack, target, id, positional)) break;
          }
        }
        goto call_general;
      }

      QUILLON_CASE(get_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // A variable of a plain instance, read as class_instance::get_attribute reads it, and the
        // reads of a chain after it (a.b.c) in place.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(class_instance) && !self->debug_flag) {
          const value* const variable = instance_variable(*t, &name - cur->identifiers().data());
          if (variable && !variable->is_invalid()) {
            {
              // Copied first: the instance may go with the top.
              value attribute(*attribute_chain_at(variable, *cur, ip));
              replace_slot(stack->back(), attribute);
            }
            QUILLON_NEXT;
          }
        }
        // The size of a list, as list_object::get_attribute answers it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_object) && !self->debug_flag && name.id() == pn::size) {
          const std::size_t count = static_cast<const list_object&>(*t).size();
          if (count <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            stack->back().replace_with(value(static_cast<std::int32_t>(count)));
            QUILLON_NEXT;
          }
        }
        // A method of a script class read from the class (mover.update, what a call of the version
        // a method overrides calls): the member's function, as class_object::get_attribute answers
        // it, found under the class's stamp as a method call of that name finds it.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(class_object) && !self->debug_flag) {
          if (const function* const f = site_method(*cur, name, static_cast<const class_object&>(*t))) {
            value method(object_ptr(const_cast<function*>(f)));
            replace_slot(stack->back(), method);
            QUILLON_NEXT;
          }
        }
        const object_ptr target = top_().to_non_null_object_ptr();
        if (self->debug_flag) log(log_level::trc, "Getting attr '%s' of '%s'", name, top_().to_string());
        value attribute = target->get_attribute(name);
        top_() = std::move(attribute);
        break;
      }
      QUILLON_CASE(literal) {
        const std::uint16_t index = read_u16();
        if (index >= cur->values().size()) [[unlikely]] {
          QUILLON_SYNC();
          code::fail_literal_index();
        }
        const value& v = cur->values()[index];
        if (v.is_invalid()) [[unlikely]] {
          QUILLON_SYNC();
          v.validate();
        }
        stack->push_back(v);
        QUILLON_NEXT;
      }
      QUILLON_CASE(pop)
        if (stack->size() <= base) [[unlikely]] {
          QUILLON_SYNC();
          self->fail_underflow();
        }
        stack->pop_back();
        QUILLON_NEXT;
      QUILLON_CASE(push) push_(value(top_())); QUILLON_NEXT;
      QUILLON_CASE(push_context)
        push_(self->globals ? value(object_ptr(self->globals)) : null_object());
        break;
      QUILLON_CASE(swap) {
        const std::uint16_t n = read_u16();
        if (n == 0 || n >= stack->size() - base) {
          QUILLON_SYNC();
          fail("op::swap: out of range");
        }
        std::swap((*stack)[stack->size() - 1], (*stack)[stack->size() - 1 - n]);
        break;
      }
      QUILLON_CASE(jump) ip = read_u16(); QUILLON_NEXT_JUMPED;
      QUILLON_CASE(jump_if_true) {
        const std::uint16_t target = read_u16();
        if (!!pop_()) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(jump_if_false) {
        const std::uint16_t target = read_u16();
        const bool jump = !top_();
        stack->pop_back();
        if (jump) ip = target;
        QUILLON_NEXT_JUMPED;
      }
      QUILLON_CASE(ret) {
        QUILLON_SYNC();
        self->running = false;
        if (!frames.empty()) {
          // From a light frame: the result replaces the function below the callee's locals, and
          // the caller goes on.
          value r = pop_();
          while (stack->size() > base) stack->pop_back();
          // The function is released last: a plain result takes its place inline, a string or
          // object is exchanged for it.
          if (frames.constructing != 0 && keeps_receiver(frames.back())) [[unlikely]] {
            --frames.constructing;
            frames.back().instruction_pointer = resume_position(frames.back());
          } else {
            replace_slot(stack->back(), r);
          }
          goto light_return;
        }
        if (self->debug_flag) log(log_level::trc, "Returning (chained=%s)", bracketed(self->chained));
        if (follow) {
          execution_context* const caller = self->chained.get();
          if (caller && !caller->stack.empty() && !caller->debug_flag) {
            // The return as the driver would take it: the result replaces the receiver on top of
            // the caller's stack, this context becomes a spare when nothing else holds it, and
            // the caller goes on here.
            caller->stack.back() = pop_();
            self->instruction_pointer = ip;
            gc_ptr<execution_context>& current = *follow;
            if (may_keep(*self)) {
              gc_ptr<execution_context> next;
              next.swap(self->chained);
              keep_emptied(current);
              // Unless the pool took it, this context goes with next (its chain is already empty).
              current.swap(next);
            } else {
              current = self->chained;
            }
            self = current.get();
            goto start_frame;
          }
        }
        result = self->return_value(pop_());
        goto handover;
      }
      QUILLON_CASE(set_attr) {
        const qstring& name = read_identifier();
        QUILLON_SYNC();
        // An existing variable of a plain instance, written as class_instance::set_attribute
        // writes it; the instance stays held by the stack meanwhile, and the value takes its place.
        if (const std::size_t n = stack->size(); n >= base + 2 && !self->debug_flag) {
          object* const t = (*stack)[n - 2].object_pointer_inline();
          if (t && &typeid(*t) == &typeid(class_instance) && !stack->back().is_invalid()) {
            if (value* const variable = instance_variable(*t, &name - cur->identifiers().data())) {
              *variable = stack->back();
              replace_slot((*stack)[n - 2], stack->back());
              stack->pop_back();
              break;
            }
          }
        }
        value v = pop_();
        const value target = pop_();
        target.to_non_null_object_ptr()->set_attribute(name, v);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(iter) {
        QUILLON_SYNC();
        if (stack->size() > base && loop_iterator.restart_over(stack->back())) break;
        const object_ptr target = top_().to_non_null_object_ptr();
        value iterator = target->iter();
        top_() = std::move(iterator);
        break;
      }
      QUILLON_CASE(next) {
        const std::uint16_t target = read_u16();
        QUILLON_SYNC();
        // A list's iterator, stepped as list_iterator::next steps it: copying an element runs no
        // script, so the iterator needs no hold of its own meanwhile.
        if (object* const t = stack->size() > base ? stack->back().object_pointer_inline() : nullptr;
            t && &typeid(*t) == &typeid(list_iterator) && stack->size() < stack->capacity()) {
          list_iterator& iterator = static_cast<list_iterator&>(*t);
          const list_object* const list = iterator.list().get();
          const std::int32_t position = iterator.position();
          if (list && position >= 0 && static_cast<std::size_t>(position) < list->size()) {
            const value& element = list->elements()[static_cast<std::size_t>(position)];
            if (!element.is_invalid()) {
              iterator.step();
              stack->emplace_back(element);  // no reallocation: the element stays where it is
              QUILLON_NEXT;
            }
          } else {
            ip = target;
            QUILLON_NEXT;
          }
        }
        const object_ptr iterator = top_().to_non_null_object_ptr();
        value element = iterator->next();
        if (element.is_invalid())
          ip = target;
        else
          push_(std::move(element));
        break;
      }
      case end_of_stream_byte: QUILLON_LABEL(end_of_stream) goto finish;
      QUILLON_CASE(load_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        const value_vector& table = global_table_of().values;
        // Copied straight into place when the stack has room (the global stays where it is): the
        // load of every named function a script calls.
        if (index < table.size() && stack->size() < stack->capacity() && !table[index].is_invalid()) [[likely]] {
          stack->emplace_back(table[index]);
          QUILLON_NEXT;
        }
        value v = table.at(index);
        push_(std::move(v));
        break;
      }
      QUILLON_CASE(store_global) {
        const std::uint16_t index = read_u16();
        QUILLON_SYNC();
        global_context& g = global_table_of();
        // Assigned in place when the variable exists and a value stands above the frame's locals
        // (a module's state written by its functions); anything else fails below as it did.
        if (index < g.values.size() && stack->size() > base) [[likely]] {
          g.values[index] = stack->back();
          QUILLON_NEXT;
        }
        value v = value(top_());
        g.values.at(index) = std::move(v);
        break;
      }
      QUILLON_CASE(load_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size() && stack->size() < stack->capacity()) [[likely]] {
          // No reallocation: the element stays where it is while it is copied.
          const value& v = (*stack)[index];
          if (v.is_invalid()) [[unlikely]] {
            QUILLON_SYNC();
            v.validate();
          }
          stack->emplace_back(v);
        } else {
          QUILLON_SYNC();
          value v = stack->at(index);
          push_(std::move(v));
        }
        if (self->debug_flag) log(log_level::trc, "Loaded local variable: %s", stack->back().to_string());
        QUILLON_NEXT;
      }
      QUILLON_CASE(store_local) {
        const std::size_t index = base + read_u16();
        if (index < stack->size()) [[likely]] {
          (*stack)[index] = stack->back();
        } else {
          QUILLON_SYNC();
          value v = value(top_());
          stack->at(index) = std::move(v);
        }
        QUILLON_NEXT;
      }
      QUILLON_CASE(async) {
        // The instruction reads its operand and pops its values through the context.
        if (!frames.empty()) materialize();
        self->instruction_pointer = ip;
        self->async_instruction(*held);
        ip = self->instruction_pointer;
        break;
      }
