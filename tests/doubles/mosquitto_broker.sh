# Sourced by the tests that publish to MQTT: Debian's broker on a free
# loopback port of the work folder's, and a reader of what it is sent.
. "$(dirname "${BASH_SOURCE[0]}")/shell_test.sh"

# start_broker: $broker_port, with its log in $work/broker.log; ends the test if it does not start.
start_broker() {
  broker_port=$(free_port)
  chmod 755 "$work"
  printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest stderr\n' "$broker_port" \
    >"$work/broker.conf"
  start_helper /usr/sbin/mosquitto -c "$work/broker.conf" 2>"$work/broker.log"
  wait_for 200 grep -q " running" "$work/broker.log" || {
    echo "FAIL: the broker did not start: $(cat "$work/broker.log")"
    exit 1
  }
}

# subscribe TOPIC RECEIVED: "TOPIC PAYLOAD" lines of what arrives, written to
# RECEIVED; false if the subscription was not confirmed within 20 s.
subscribe() {
  # Line by line, so that its subscription shows as soon as it is made.
  start_helper stdbuf -oL mosquitto_sub -d -h 127.0.0.1 -p "$broker_port" -t "$1" -F "%t %p" >"$2"
  wait_for 200 grep -q SUBACK "$2"
}
