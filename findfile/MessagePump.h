#pragma once


namespace corvane {

// What the finder needs from the application it runs in: a chance to handle
// pending input after every directory entry, and whether the application is
// shutting down. The window supplies the real one; tests supply fakes.
class TMessagePump {
public:
  virtual ~TMessagePump() = default;
  virtual void ProcessMessages() = 0;
  virtual bool Terminated() const = 0;
};

}  // namespace corvane
