#ifndef BUFFER_SERVER_H
#define BUFFER_SERVER_H

// oak::server_t: a queue of requests from registered clients, served by a
// worker thread, whose results are delivered on the thread that made the
// server through a cf::callback_t.
//
// The parse server (parser.h) is made with a worker that returns at once:
// it serves no request, so no result is ever queued and the delivery never
// runs. Requests stay queued until their client unregisters; all parsing
// that takes effect is the synchronous ng::buffer_t::parse_dirty_lines.
//
// Threads: every operation may be called from any thread. The client mutex
// is never held while a client's result handling runs.

#include <oak/debug/OakWatchLeaks.h>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <utility>
#include <vector>

namespace cf
{
	// A function run on the thread that made it, when its owner signals it.
	// Calling it without a function throws std::bad_function_call.
	struct callback_t
	{
		explicit callback_t (std::function<void()> const& function) : _function(function) { }
		callback_t (callback_t const&) = delete;
		callback_t& operator= (callback_t const&) = delete;

		void operator() () const { _function(); }
		// Left out of the live-instance count (its owner lives as long as the process).
		void lives_for_process () { _instance_counter_helper.lives_for_process(); }

	private:
		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "cf::callback_t" };
		std::function<void()> _function;
	};

} /* cf */

namespace oak
{
	template <typename T, typename REQUEST = typename T::request_t, typename RESULT = typename T::result_t>
	struct server_t
	{
		// Starts the worker thread; a non-zero stack size is used when it is
		// larger than the system's default.
		explicit server_t (size_t stackSize = 0)
		{
			_run_loop_source = std::make_shared<cf::callback_t>([this](){ deliver_results(); });

			pthread_attr_t attr;
			pthread_attr_init(&attr);
			size_t defaultSize = 0;
			pthread_attr_getstacksize(&attr, &defaultSize);
			if(stackSize != 0)
				pthread_attr_setstacksize(&attr, std::max(stackSize, defaultSize));
			_thread_started = pthread_create(&_thread, &attr, &server_t::worker, this) == 0;
			pthread_attr_destroy(&attr);
		}

		server_t (server_t const&) = delete;
		server_t& operator= (server_t const&) = delete;

		~server_t ()
		{
			{
				std::lock_guard<std::mutex> lock(_request_mutex);
				_should_terminate = true;
				_request_condition.notify_one();
			}
			if(_thread_started)
				pthread_join(_thread, nullptr);
			_run_loop_source.reset();
		}

		// For a server that lives as long as the process: its parts are left
		// out of the live-instance count.
		void lives_for_process ()
		{
			_run_loop_source->lives_for_process();
		}

		size_t register_client (T* client)
		{
			std::lock_guard<std::mutex> lock(_client_mutex);
			_clients.emplace(_next_client_key, client);
			return _next_client_key++;
		}

		// Also drops the client's queued requests.
		void unregister_client (size_t clientKey)
		{
			{
				std::lock_guard<std::mutex> lock(_client_mutex);
				_clients.erase(clientKey);
			}
			remove_requests(clientKey);
		}

		void send_request (size_t clientKey, REQUEST const& request)
		{
			std::lock_guard<std::mutex> lock(_request_mutex);
			_requests.emplace_back(clientKey, request);
			_request_condition.notify_one();
		}

		void remove_requests (size_t clientKey)
		{
			std::lock_guard<std::mutex> lock(_request_mutex);
			_requests.erase(std::remove_if(_requests.begin(), _requests.end(), [clientKey](auto const& pair){ return pair.first == clientKey; }), _requests.end());
		}

		// Queued requests of one client, or of all clients.
		size_t queued_requests (size_t clientKey) const
		{
			std::lock_guard<std::mutex> lock(_request_mutex);
			return std::count_if(_requests.begin(), _requests.end(), [clientKey](auto const& pair){ return pair.first == clientKey; });
		}

		size_t queued_requests () const
		{
			std::lock_guard<std::mutex> lock(_request_mutex);
			return _requests.size();
		}

		size_t registered_clients () const
		{
			std::lock_guard<std::mutex> lock(_client_mutex);
			return _clients.size();
		}

	private:
		// The worker returns at once: requests are never served.
		static void* worker (void* server)
		{
			return nullptr;
		}

		// The delivery of queued results to their clients, run through the
		// run-loop callback on the thread that made the server.
		void deliver_results ()
		{
			std::vector<std::pair<size_t, RESULT>> results;
			{
				std::lock_guard<std::mutex> lock(_result_mutex);
				results.swap(_results);
				_results_pending = false;
			}

			std::unique_lock<std::mutex> lock(_client_mutex);
			for(auto const& pair : results)
			{
				auto client = _clients.find(pair.first);
				if(client == _clients.end())
					continue;
				T* target = client->second;
				lock.unlock();
				target->handle_reply(pair.second);
				lock.lock();
			}
		}

		size_t _next_client_key = 1;
		std::map<size_t, T*> _clients;
		pthread_t _thread;
		bool _thread_started = false;
		std::shared_ptr<cf::callback_t> _run_loop_source;
		std::vector<std::pair<size_t, REQUEST>> _requests;
		std::vector<std::pair<size_t, RESULT>> _results;
		bool _results_pending = false;
		mutable std::mutex _client_mutex;
		mutable std::mutex _request_mutex;
		std::mutex _result_mutex;
		std::condition_variable _request_condition;
		bool _should_terminate = false;
	};

} /* oak */

#endif /* end of include guard: BUFFER_SERVER_H */
