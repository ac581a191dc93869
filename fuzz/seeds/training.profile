// Training run of an image classifier. A sweep changes the Value objects below
// with `profileparser set`; everything else stays as written.
Profile resnet_cifar {
    # ResNet-18 on CIFAR-10 with a cosine learning-rate schedule.
    # The learning rate scales with the batch size (linear scaling rule).

    description: "Image classifier training run"

    Value base_lr { value: 0.1 }
    Value batch_size { value: 256 }
    Value epochs { value: 90 }
    Value warmup_epochs { value: 5 }
    Value weight_decay { value: 5e-4 }
    Value train_examples { value: 50000 }
    Value seed { value: 17 }
    Value mixed_precision { value: true }
    Value run_name { value: "resnet18-cifar10" }

    application: ml.TrainingRun run {
        # One training job on a single node.
        model: ml.ResNet { depth: 18 num_classes: 10 dropout: 0.0 }
        data: ml.ImageDataset cifar10 {
            root: "/datasets/cifar10"
            batch_size: batch_size
            shuffle: true
            augment: ["random_crop", "horizontal_flip"]
            normalize: {
                mean: [0.4914, 0.4822, 0.4465],
                std: [0.2470, 0.2435, 0.2616],
            }
        }
        ml.SGD optimizer {
            lr: base_lr * batch_size / 256
            momentum: 0.9
            nesterov: true
            weight_decay: weight_decay
        }
        ml.CosineSchedule schedule {
            warmup_steps: warmup_epochs * train_examples / batch_size
            total_steps: epochs * train_examples / batch_size
            min_lr: 0.0
        }
        checkpoint_dir: "/runs/${run_name}/checkpoints"
        keep_checkpoints: 3
        seed: seed
        amp: mixed_precision
        metrics: ["top1", "top5", "loss"]
    }
}
